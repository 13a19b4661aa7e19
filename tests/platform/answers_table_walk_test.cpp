#include "platform/answers_table.h"

#include "tests/support/field_defs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Walks over many rows read only some columns, and a large download stores its rows without
// updating the indexes row by row; neither may change what the table gives back.
class AnswersTableWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("survey.cds");
        table.Create(path, {Col("uniqueid", ftString, 10), Col("zqb1", ftString, 5), Col("zqb2", ftInteger),
                            Col("zqb3", ftDate), Col("remoteip", ftString, 45), Col("email", ftString, 250)});
    }

    void AddRow(int n)
    {
        table.Append();
        table.SetAsString(0, "Id" + std::to_string(n));
        table.SetAsString(1, "t" + std::to_string(n));
        table.SetAsInteger(2, n);
        if (n % 2)
            table.SetAsString(3, "2024-01-0" + std::to_string(n % 9 + 1));
        table.SetAsString(4, "10.0.0." + std::to_string(n));
        table.Post();
    }

    // Every value of every row, as texts.
    std::vector<std::string> Everything()
    {
        std::vector<std::string> out;
        for (table.First(); !table.Eof(); table.Next())
            for (int c = 0; c < table.FieldCount(); ++c)
                out.push_back(table.AsString(c));
        return out;
    }

    // Names of the indexes kept in the file.
    std::vector<std::string> Indexes()
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
                           -1, &s, nullptr);
        std::vector<std::string> names;
        while (sqlite3_step(s) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return names;
    }

    TempDir dir;
    std::string path;
    AnswersTable table;
};

TEST_F(AnswersTableWalkTest, NarrowedWalkStillReadsEveryColumnAndLeavesRowsWhole)
{
    for (int n = 1; n <= 5; ++n)
        AddRow(n);
    const std::vector<std::string> all = Everything();

    std::vector<std::string> seen;
    for (table.First({2, 0}); !table.Eof(); table.Next()) {
        // Also the columns outside the walk, read in another order.
        std::vector<std::string> row(static_cast<size_t>(table.FieldCount()));
        for (int c = table.FieldCount() - 1; c >= 0; --c)
            row[static_cast<size_t>(c)] = table.AsString(c);
        seen.insert(seen.end(), row.begin(), row.end());
    }
    EXPECT_EQ(seen, all);

    // Leaving a row half read (a Locate, an Append) keeps it whole.
    table.First({1});
    table.Next();
    EXPECT_EQ(table.AsString(1), "t2");
    table.Append();
    table.Cancel();
    EXPECT_EQ(table.AsString(0), "Id2");
    EXPECT_EQ(table.AsInteger(2), 2);
    table.Delete();
    EXPECT_EQ(table.AsString(4), "10.0.0.3");
    EXPECT_EQ(table.StringRef(2), "3");
    EXPECT_EQ(table.StringRef(5), "");

    // Past the end of a narrowed walk the last row stays readable, the columns it never read too.
    for (table.First({1}); !table.Eof(); table.Next())
        ASSERT_FALSE(table.AsString(1).empty());
    EXPECT_EQ(table.AsString(1), "t5");
    EXPECT_EQ(table.AsString(0), "Id5");
    EXPECT_EQ(table.AsString(4), "10.0.0.5");

    EXPECT_THROW(table.First({99}), EAnswersTableError);
}

TEST_F(AnswersTableWalkTest, DeferredIndexesComeBackOnCommitAndOnRollback)
{
    const std::vector<std::string> before = Indexes();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_THROW(table.DeferIndexes(), EAnswersTableError); // only inside a transaction

    for (bool commit : {false, true}) {
        table.StartTransaction();
        table.DeferIndexes();
        EXPECT_TRUE(table.IndexesDeferred());
        for (int n = 1; n <= 50; ++n)
            AddRow(n);
        EXPECT_TRUE(table.Locate("uniqueid", "ID7", true));
        EXPECT_EQ(table.AsString(2), "7");
        if (commit)
            table.Commit();
        else
            table.Rollback();
        EXPECT_FALSE(table.IndexesDeferred());
        EXPECT_EQ(Indexes(), before);
    }
    table.Close();
    table.Open(path);
    EXPECT_EQ(table.RecordCount(), 50);
    EXPECT_TRUE(table.Locate("remoteip", "10.0.0.42", false));
    EXPECT_EQ(table.AsString(1), "t42");
}

} // namespace
