// The bounded tail: what is kept of a stream appended in pieces.
#include "util/tail_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ovri;

namespace {

TEST(TailBuffer, KeepsTheNewestBytes) {
    const std::string long_piece(10000, 'x');
    const struct {
        std::size_t limit;
        std::vector<std::string> pieces;
        std::string want;
    } table[] = {
        {8, {}, ""},
        {8, {"short"}, "short"},
        {4, {"abcd"}, "abcd"},
        {4, {"abcdefghij"}, "ghij"},              // one piece over the limit
        {3, {"ab", "cd", "ef"}, "def"},           // pieces that add up over it
        {4, {"ab", "cdefghij", "k"}, "hijk"},     // a long piece after a short one
        {5, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, "hijkl"},  // past the bulk trim
        {0, {"xyz"}, "z"},                        // a limit of 0 keeps one byte
        {6, {long_piece, "end"}, "xxxend"},
        {std::string::size_type(100), {std::string("a\0b", 3)}, std::string("a\0b", 3)},  // raw bytes
    };
    for (const auto& r : table) {
        TailBuffer tail(r.limit);
        std::string all;
        for (const auto& p : r.pieces) {
            tail.append(p.data(), p.size());
            all += p;
        }
        EXPECT_EQ(tail.text(), r.want) << "limit " << r.limit << " after " << all.size() << " bytes";
    }
}

}  // namespace
