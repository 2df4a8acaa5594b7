#include "app/build_input_path.h"

#include <gtest/gtest.h>

#include <string>

// Returns what join_input_path makes of executable_path, or "(too long)".
static std::string joined(const std::string& executable_path, char separator) {
    char out[path_capacity];
    if (!join_input_path(executable_path.c_str(), separator, "TENZOR.TXT", out, sizeof out)) {
        EXPECT_STREQ(out, "");
        return "(too long)";
    }
    return out;
}

TEST(InputPath, TakesTheFolderThroughItsLastSeparator) {
    EXPECT_EQ(joined("C:\\work\\tool\\prog.exe", '\\'), "C:\\work\\tool\\inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("C:\\prog.exe", '\\'), "C:\\inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("/usr/local/bin/tenzor", '/'), "/usr/local/bin/inputs/TENZOR.TXT");
    EXPECT_EQ(joined("/tenzor", '/'), "/inputs/TENZOR.TXT");
    EXPECT_EQ(joined("/a.b/c d/tenzor", '/'), "/a.b/c d/inputs/TENZOR.TXT");
    // Only the platform's own separator counts.
    EXPECT_EQ(joined("/odd\\name/tenzor", '/'), "/odd\\name/inputs/TENZOR.TXT");
    EXPECT_EQ(joined("C:/mixed\\x/prog.exe", '\\'), "C:/mixed\\inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("prog.exe", '\\'), "inputs\\TENZOR.TXT");
    EXPECT_EQ(joined("", '/'), "inputs/TENZOR.TXT");
    // UTF-8 bytes pass through unchanged.
    EXPECT_EQ(joined("C:\\Users\\Jo\xc5\xbeo\\prog.exe", '\\'),
              "C:\\Users\\Jo\xc5\xbeo\\inputs\\TENZOR.TXT");
}

// A folder of 237 characters, its final separator included, leaves a path
// of 254 characters, which fits the buffer with its NUL; one more does not.
TEST(InputPath, FitsAFolderOf237CharactersAndNoMore) {
    for (char separator : {'/', '\\'}) {
        std::string folder_237 = std::string(236, 'd') + separator;
        std::string fitting = joined(folder_237 + "tenzor", separator);
        EXPECT_EQ(fitting.size(), 254u);
        EXPECT_EQ(fitting, folder_237 + "inputs" + separator + "TENZOR.TXT");
        EXPECT_EQ(joined("d" + folder_237 + "tenzor", separator), "(too long)");
        EXPECT_EQ(joined(std::string(300, 'd') + separator + "x", separator), "(too long)");
    }
}

TEST(InputPath, RespectsTheCallersCapacity) {
    char out[26];
    EXPECT_FALSE(join_input_path("/abcdefg/x", '/', "TENZOR.TXT", out, 26));
    EXPECT_TRUE(join_input_path("/abcdef/x", '/', "TENZOR.TXT", out, 26));
    EXPECT_STREQ(out, "/abcdef/inputs/TENZOR.TXT");
    EXPECT_FALSE(join_input_path("/x", '/', "TENZOR.TXT", out, 0));
}
