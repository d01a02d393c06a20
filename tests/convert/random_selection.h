// Random selections of rows for the tests that hold a code path against the
// row-by-row reference.
#pragma once

#include "convert/width_selection.h"

namespace tavrel_test {

// The corners first (nothing, everything, one row, the space row alone),
// then classes less a few kept rows, then any 95 bits. `Random` gives
// Below(n), a number under n.
template <class Random>
WidthSelection RandomSelection(Random& random)
{
    WidthSelection selection;
    switch (random.Below(8)) {
    case 0: return WidthSelection::OfClasses(0);
    case 1: return selection;
    case 2:
        selection = WidthSelection::OfClasses(0);
        selection.Set(static_cast<int>(random.Below(kWidthRows)), true);
        return selection;
    case 3: return WidthSelection::OfClasses(ClassBit(CharClass::Space));
    case 4:
    case 5:
    case 6:
        selection = WidthSelection::OfClasses(random.Below(kEveryClass + 1));
        for (unsigned k = random.Below(6); k > 0; --k)
            selection.Keep(static_cast<int>(random.Below(kWidthRows)));
        return selection;
    default:
        for (int row = 0; row < kWidthRows; ++row)
            selection.Set(row, random.Below(2) != 0);
        return selection;
    }
}

}  // namespace tavrel_test
