// The batch list file: its head (title, count, settings and messages lines)
// and its entries (names trimmed and taken relative to the list's folder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inversion/batch_inversion.h"

namespace {

struct Parsed {
    Batch_List_Head head;
    std::vector<Batch_Entry> entries;
};

Parsed Parse(const std::string& text, int entries, const char* folder = "/lists/")
{
    Parsed p;
    Parse_Batch_List_Head(text.c_str(), static_cast<int64_t>(text.size()), &p.head);
    int64_t cursor = p.head.cursor;
    for (int i = 0; i < entries; ++i) {
        Batch_Entry e;
        EXPECT_EQ(Read_Batch_Entry(text.c_str(), static_cast<int64_t>(text.size()), &cursor, p.head.settings_files,
                                   folder, &e),
                  0);
        p.entries.push_back(e);
    }
    return p;
}

TEST(BatchList, FullHeadWithSettingsFilesAndMessagesOff)
{
    const Parsed p = Parse("N\n2\nIN\nS\n0\n"
                           "Entry 1\nsite1.dat\nout/site1.inv\nsite1.ivp\n"
                           "Entry 2\n/data/site2.dat\n/data/site2.inv\n../common.ivp\n",
                           2);
    EXPECT_EQ(p.head.count, 2);
    EXPECT_EQ(p.head.settings_files, 1);
    EXPECT_EQ(p.head.show_messages, 0);
    EXPECT_STREQ(p.entries[0].data_file, "/lists/site1.dat");
    EXPECT_STREQ(p.entries[0].results_file, "/lists/out/site1.inv");
    EXPECT_STREQ(p.entries[0].settings_file, "/lists/site1.ivp");
    EXPECT_STREQ(p.entries[1].data_file, "/data/site2.dat");   // absolute names stay as they are
    EXPECT_STREQ(p.entries[1].results_file, "/data/site2.inv");
    EXPECT_STREQ(p.entries[1].settings_file, "/lists/../common.ivp");
}

TEST(BatchList, OptionalLinesAndTheirVariants)
{
    struct Case {
        const char* text;
        int count, settings_files, show_messages;
        const char* first_data;
    };
    const Case cases[] = {
        // No title: the count is the first number; no settings, messages on.
        {"1\nEntry\na.dat\na.inv\n", 1, 0, 1, "/lists/a.dat"},
        // Lower-case letters; a messages value other than 0 and 1 counts as 1.
        {"number of files\n1\ninversion settings\nshow messages\n5\nEntry\na.dat\na.inv\nb.ivp\n", 1, 1, 1,
         "/lists/a.dat"},
        // A label beginning with "S" is not a messages line when a name follows it.
        {"N\n1\nSite A\nsurvey 7.dat\nsurvey 7.inv\n", 1, 0, 1, "/lists/survey 7.dat"},
        // CRLF line ends, blank lines and blanks round the names.
        {"N\r\n1\r\n\r\nS\r\n0\r\nEntry\r\n   a b.dat  \r\n\r\n\ta.inv \r\n", 1, 0, 0, "/lists/a b.dat"},
        // Digits in a title are not the count: the count is a line that holds
        // only a number.
        {"Peer comparison block_conductive_dipole_dipole_noise2pct\n1\nEntry\na.dat\na.inv\n", 1, 0, 1,
         "/lists/a.dat"},
        {"Number of files: 2 surveys\n 1 \nEntry\na.dat\na.inv\n", 1, 0, 1, "/lists/a.dat"},
        // Names keep every byte, also a first letter outside ASCII (UTF-8),
        // after a byte-order mark.
        {"\xEF\xBB\xBFN\n1\nEntry\n\xC3\x96" "daten.dat\n\xC3\xA4.inv\n", 1, 0, 1, "/lists/\xC3\x96" "daten.dat"},
    };
    for (const Case& c : cases) {
        const Parsed p = Parse(c.text, 1);
        EXPECT_EQ(p.head.count, c.count) << c.text;
        EXPECT_EQ(p.head.settings_files, c.settings_files) << c.text;
        EXPECT_EQ(p.head.show_messages, c.show_messages) << c.text;
        EXPECT_STREQ(p.entries[0].data_file, c.first_data) << c.text;
    }
}

TEST(BatchList, EntriesMissingAtTheEndAreNotThere)
{
    // The text ends before the third entry, and inside the fourth's lines.
    for (const char* text : {"N\n3\nEntry 1\na.dat\na.inv\nEntry 2\nb.dat\nb.inv\n",
                             "N\n3\nEntry 1\na.dat\na.inv\nEntry 2\nb.dat\nb.inv\nEntry 3\nc.dat\n"}) {
        const std::string t = text;
        Batch_List_Head head;
        Parse_Batch_List_Head(t.c_str(), static_cast<int64_t>(t.size()), &head);
        EXPECT_EQ(head.count, 3);
        int64_t cursor = head.cursor;
        Batch_Entry e;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Read_Batch_Entry(t.c_str(), static_cast<int64_t>(t.size()), &cursor, 0, "/lists/", &e), 0);
        EXPECT_STREQ(e.data_file, "/lists/b.dat");
        EXPECT_EQ(Read_Batch_Entry(t.c_str(), static_cast<int64_t>(t.size()), &cursor, 0, "/lists/", &e), 2);
    }
    // No number line at all: no entries.
    const std::string none = "Title only\nEntry\na.dat\na.inv\n";
    Batch_List_Head head;
    Parse_Batch_List_Head(none.c_str(), static_cast<int64_t>(none.size()), &head);
    EXPECT_EQ(head.count, 0);
}

TEST(BatchList, NameTooLongForItsFieldIsRefused)
{
    const std::string folder = "/" + std::string(900, 'f') + "/";
    const std::string text = "1\nEntry\n" + std::string(200, 'n') + ".dat\nshort.inv\n";
    Batch_List_Head head;
    Parse_Batch_List_Head(text.c_str(), static_cast<int64_t>(text.size()), &head);
    int64_t cursor = head.cursor;
    Batch_Entry e;
    EXPECT_EQ(Read_Batch_Entry(text.c_str(), static_cast<int64_t>(text.size()), &cursor, 0, folder.c_str(), &e), 1);
    EXPECT_STREQ(e.data_file, "");
}

}  // namespace
