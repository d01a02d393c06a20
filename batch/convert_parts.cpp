#include "batch/convert_thread.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/text_reading.h"

using tavrel_detail::RewriteLineEnds;
using tavrel_detail::ScanText;

bool ConvertTextInParts(std::string_view text, int mode, TextEncoding encoding, std::size_t parts,
                        std::size_t helpers, const CCore::TextSink& sink, std::exception_ptr* failure) {
    // Just after a line feed a character ends and no run of spaces goes on, in
    // GBK and in UTF-8 alike, and no line end is cut in two; so each part
    // loads and converts as it would within the whole text.
    std::vector<std::string_view> views;
    const std::size_t target = text.size() / std::max<std::size_t>(parts, 1);
    std::size_t begin = 0;
    while (views.size() + 1 < parts && begin < text.size()) {
        const std::size_t lineFeed = text.find('\n', begin + std::max<std::size_t>(target, 1) - 1);
        if (lineFeed == std::string_view::npos || lineFeed + 1 == text.size()) break;
        views.push_back(text.substr(begin, lineFeed + 1 - begin));
        begin = lineFeed + 1;
    }
    views.push_back(text.substr(begin));

    // The helpers take parts in order; this thread hands each to the sink as
    // soon as it is ready, while the later ones are being converted, and
    // converts a part itself when no helper has taken it yet.
    std::mutex mutex;
    std::condition_variable converted;
    std::vector<std::string> results(views.size());
    std::vector<bool> done(views.size(), false);
    std::vector<std::exception_ptr> failures(views.size());
    std::size_t next = 0;  // the first part nobody has taken
    bool stop = false;
    // A part that cannot be converted (out of memory) is marked done with its
    // failure, so that nobody waits for it and nothing escapes a helper.
    auto convertPart = [&](std::size_t i) {
        std::string result;
        std::exception_ptr thrown;
        try {
            std::string part(views[i]);
            RewriteLineEnds(part, ScanText(part.data(), part.size()));
            result = ConvertWidth(part, mode, encoding);
        } catch (...) {
            thrown = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = std::move(result);
            failures[i] = thrown;
            done[i] = true;
        }
        converted.notify_all();
    };
    auto help = [&] {
        for (;;) {
            std::size_t i;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop || next == views.size()) return;
                i = next++;
            }
            convertPart(i);
        }
    };
    std::vector<std::thread> threads;
    helpers = std::min(helpers, views.size() - 1);
    threads.reserve(helpers);
    try {
        while (threads.size() < helpers) threads.emplace_back(help);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones there are, and this one, do it.
    }

    bool ok = true;
    std::exception_ptr escaped;  // held until the helpers are joined
    try {
        for (std::size_t i = 0; ok && i < views.size(); ++i) {
            std::string piece;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (next == i) {
                    ++next;
                    lock.unlock();
                    convertPart(i);
                    lock.lock();
                }
                converted.wait(lock, [&] { return done[i]; });
                if (failures[i]) {
                    if (failure) *failure = failures[i];
                    ok = false;
                    break;
                }
                piece = std::move(results[i]);
            }
            ok = sink(piece);
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    for (std::thread& thread : threads) thread.join();
    if (escaped) std::rethrow_exception(escaped);
    return ok;
}
