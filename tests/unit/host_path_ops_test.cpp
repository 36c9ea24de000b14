// Lexical path operations of the page's path facility.
#include "lib/path_ops.h"

#include <gtest/gtest.h>

namespace corvina {
namespace {

TEST(HostPathOps, NormalizesJoinsAndResolves) {
    // Rows worth tracing: in "/a/./b/../c/" the dot goes, ".." removes b and the trailing slash is
    // dropped, leaving "/a/c". ".." cannot climb above "/", but is kept in "../x", where nothing
    // precedes it. In a join, a later absolute part discards what came before and an empty part is
    // skipped. `resolve` starts from the base folder, so x and "../y" end at "/home/u/y".
    struct Case {
        std::string got, want;
    } cases[] = {
        {path_ops::normalize("/a/./b/../c/"), "/a/c"},
        {path_ops::normalize("a//b"), "a/b"},
        {path_ops::normalize(""), "."},
        {path_ops::normalize("/.."), "/"},
        {path_ops::normalize("../x"), "../x"},
        {path_ops::join({"/a", "b", "../c"}), "/a/c"},
        {path_ops::join({"a", "/b", "c"}), "/b/c"},
        {path_ops::join({"a", "", "b"}), "a/b"},
        {path_ops::resolve({"x", "../y"}, "/home/u"), "/home/u/y"},
        {path_ops::resolve({"/etc", "z"}, "/home/u"), "/etc/z"},
        {path_ops::resolve({}, "/home/u"), "/home/u"},
    };
    for (auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(HostPathOps, SplitsNamesFoldersAndExtensions) {
    // `extname` may return nothing, which "-" stands for here: hidden files and dots in a folder
    // name give no extension, and "b.tar.gz" gives only "gz". A suffix that is the entire name is
    // not stripped, so ".txt" stays.
    struct Case {
        std::string got, want;
    } cases[] = {
        {path_ops::dirname("/a/b/c.txt"), "/a/b"}, {path_ops::dirname("/a"), "/"}, {path_ops::dirname("/"), "/"},
        {path_ops::dirname("c.txt"), "."},         {path_ops::dirname("/a/b/"), "/a"},
        {path_ops::basename("/a/b/c.txt"), "c.txt"}, {path_ops::basename("/a/b/c.txt", ".txt"), "c"},
        {path_ops::basename("/a/b/"), "b"},        {path_ops::basename(".txt", ".txt"), ".txt"},
        {path_ops::basename("/"), ""},
        {path_ops::extname("/a/b.tar.gz").value_or("-"), "gz"}, {path_ops::extname("/a/b").value_or("-"), "-"},
        {path_ops::extname("/a/.hidden").value_or("-"), "-"},   {path_ops::extname("/a.d/b").value_or("-"), "-"},
    };
    for (auto& [got, want] : cases) EXPECT_EQ(got, want);
    EXPECT_TRUE(path_ops::is_absolute("/x"));
    EXPECT_FALSE(path_ops::is_absolute("x/y"));
    EXPECT_FALSE(path_ops::is_absolute(""));
}

}  // namespace
}  // namespace corvina
