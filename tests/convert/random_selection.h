// Random selections of rows for the tests that hold a code path against the
// row-by-row reference.
#pragma once

#include "convert/width_selection.h"

namespace tavrel_test {

// The corners first (nothing, everything, one row, the space row alone),
// then classes less a few kept rows, then any 95 bits. `Random` gives
// Below(n), a number under n.
template <class Random>
tavrel::WidthSelection RandomSelection(Random& random)
{
    tavrel::WidthSelection selection;
    switch (random.Below(8)) {
    case 0: return tavrel::WidthSelection::OfClasses(0);
    case 1: return selection;
    case 2:
        selection = tavrel::WidthSelection::OfClasses(0);
        selection.Set(static_cast<int>(random.Below(tavrel::kWidthRows)), true);
        return selection;
    case 3: return tavrel::WidthSelection::OfClasses(tavrel::ClassBit(tavrel::CharClass::Space));
    case 4:
    case 5:
    case 6:
        selection = tavrel::WidthSelection::OfClasses(random.Below(tavrel::kEveryClass + 1));
        for (unsigned k = random.Below(6); k > 0; --k)
            selection.Keep(static_cast<int>(random.Below(tavrel::kWidthRows)));
        return selection;
    default:
        for (int row = 0; row < tavrel::kWidthRows; ++row)
            selection.Set(row, random.Below(2) != 0);
        return selection;
    }
}

}  // namespace tavrel_test
