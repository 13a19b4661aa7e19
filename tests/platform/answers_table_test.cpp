#include "platform/answers_table.h"

#include "tests/support/field_defs.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <cstddef>
#include <memory>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One column of every kind, named as the answers work names them.
std::vector<TDBFieldDef> AllKinds()
{
    return {Col("uniqueid", ftString, 50), Col("datercvd", ftDateTime), Col("zqb1", ftString, 5),
            Col("zqb2", ftMemo),           Col("zqb3", ftDate),         Col("zqb4", ftFloat),
            Col("submissionkey", ftInteger), Col("remoteip", ftString, 45),
            Col("email", ftString, 250)};
}

class AnswersTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("survey.cds");
        table.Create(path, AllKinds());
    }

    // Appends one row with these texts (by column name) and posts it.
    void AddRow(const std::vector<std::pair<std::string, std::string>> &Values)
    {
        table.Append();
        for (const auto &[name, value] : Values)
            table.SetAsString(table.FieldByName(name), value);
        table.Post();
    }

    // Rows "a" and "b" with their addresses, a third row deleted (its row id 3 is never given out
    // again) and a date in the metadata; the table is closed afterwards.
    void StoreTwoAnswersAfterADeletedOne()
    {
        AddRow({{"uniqueid", "a"}, {"email", "a@example.com"}});
        AddRow({{"uniqueid", "b"}, {"email", "b@example.com"}});
        AddRow({{"uniqueid", "gone"}});
        table.Delete();
        table.SetMeta("last_response_date", "20240301120000");
        table.Close();
    }

    void Reopen()
    {
        table.Close();
        table.Open(path);
    }

    // The texts of one column over every row, in row order.
    std::vector<std::string> Column(const std::string &Name)
    {
        std::vector<std::string> out;
        int index = table.FieldByName(Name);
        for (table.First(); !table.Eof(); table.Next())
            out.push_back(table.AsString(index));
        return out;
    }

    TempDir dir;
    std::string path;
    AnswersTable table;
};

using Strings = std::vector<std::string>;

TEST_F(AnswersTableTest, SchemaKeepsNamesOrderKindsAndSizesAcrossReopen)
{
    Reopen();
    std::vector<TDBFieldDef> expected = AllKinds();
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i].Index = static_cast<int32_t>(i);
    EXPECT_EQ(table.Fields(), expected);
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.FindField("UniqueID"), 0);
    EXPECT_EQ(table.FindField("nothere"), -1);
    EXPECT_THROW(table.FieldByName("nothere"), EAnswersTableError);
}

TEST_F(AnswersTableTest, ValuesRoundTripThroughTheFileByKind)
{
    struct Case {
        const char *column;
        std::string input;
        std::string expected; // AsString after reopening
        bool null;
    };
    const Case cases[] = {
        {"uniqueid", "joe@example.com", "joe@example.com", false},
        {"uniqueid", "Zoë 日本 😀", "Zoë 日本 😀", false},
        {"uniqueid", "", "", false}, // an empty text is a value, not "never set"
        // A text column's size counts characters, not bytes.
        {"zqb1", "abcdé", "abcdé", false},
        {"zqb1", "äöüßé日本", "äöüßé", false},
        {"zqb1", "😀😀😀😀😀😀", "😀😀😀😀😀", false},
        {"zqb2", std::string(100000, 'x'), std::string(100000, 'x'), false},
        {"zqb2", "line 1\r\nline 2\ttab", "line 1\r\nline 2\ttab", false},
        {"datercvd", "2024-02-29 13:45:07", "2024-02-29 13:45:07", false},
        {"datercvd", "1850-06-01 06:00", "1850-06-01 06:00:00", false},
        {"datercvd", "", "", true},
        {"zqb3", "2023-12-31", "2023-12-31", false},
        {"zqb3", "2023-12-31 23:59:59", "2023-12-31", false}, // a date keeps the day only
        {"zqb4", " 3.25 ", "3.25", false},
        {"zqb4", "-1e-3", "-0.001", false},
        {"zqb4", "", "", true},
        {"submissionkey", "2147483647", "2147483647", false},
        {"submissionkey", "-12", "-12", false},
        {"submissionkey", "  ", "", true},
    };
    for (const Case &c : cases)
        AddRow({{c.column, c.input}});
    Reopen();
    ASSERT_EQ(table.RecordCount(), static_cast<int>(std::size(cases)));
    table.First();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " <- " + c.input.substr(0, 40));
        ASSERT_FALSE(table.Eof());
        int index = table.FieldByName(c.column);
        EXPECT_EQ(table.AsString(index), c.expected);
        EXPECT_EQ(table.IsNull(index), c.null);
        // Every column the row did not set stays empty.
        EXPECT_TRUE(table.IsNull(table.FieldByName("email")));
        table.Next();
    }
    EXPECT_TRUE(table.Eof());
}

TEST_F(AnswersTableTest, TypedValuesRoundTripExactly)
{
    const TDateTime received = EncodeDateTime({2021, 7, 4, 9, 8, 7, 654});
    table.Append();
    table.SetAsDateTime(table.FieldByName("datercvd"), received);
    table.SetAsDateTime(table.FieldByName("zqb3"), received);
    table.SetAsFloat(table.FieldByName("zqb4"), 0.1 + 0.2);
    table.SetAsInteger(table.FieldByName("submissionkey"), -2147483647 - 1);
    table.SetAsInteger(table.FieldByName("zqb2"), 42);
    table.Post();
    Reopen();
    EXPECT_EQ(table.AsDateTime(table.FieldByName("datercvd")), received);
    EXPECT_EQ(table.AsString(table.FieldByName("datercvd")), "2021-07-04 09:08:07.654");
    EXPECT_EQ(table.AsDateTime(table.FieldByName("zqb3")), EncodeDate(2021, 7, 4));
    EXPECT_EQ(table.AsFloat(table.FieldByName("zqb4")), 0.1 + 0.2);
    EXPECT_EQ(table.AsInteger(table.FieldByName("submissionkey")), -2147483647 - 1);
    EXPECT_EQ(table.AsString(table.FieldByName("zqb2")), "42");
    EXPECT_EQ(table.AsInteger(table.FieldByName("zqb2")), 42);
}

TEST_F(AnswersTableTest, TextThatDoesNotFitItsKindIsRefusedAndLeavesTheValue)
{
    const std::pair<const char *, std::string> cases[] = {
        {"submissionkey", "abc"},        {"submissionkey", "1.5"},
        {"submissionkey", "2147483648"}, {"submissionkey", "12abc"},
        {"zqb4", "1,5"},                 {"zqb4", "nan"},
        {"zqb4", "inf"},                 {"zqb3", "2023-02-30"},
        {"zqb3", "20230101"},            {"datercvd", "2023-01-01 25:00"},
        {"uniqueid", "bad \xC3\x28 utf-8"},
    };
    table.Append();
    for (const auto &[column, text] : cases) {
        SCOPED_TRACE(std::string(column) + " <- " + text);
        int index = table.FieldByName(column);
        EXPECT_THROW(table.SetAsString(index, text), EConvertError);
        EXPECT_TRUE(table.IsNull(index));
    }
    EXPECT_THROW(table.SetAsFloat(table.FieldByName("zqb4"), std::nan("")), EConvertError);
    EXPECT_THROW(table.SetAsDateTime(table.FieldByName("submissionkey"), 1.0), EConvertError);
    table.Cancel();
    EXPECT_EQ(table.RecordCount(), 0);
}

// The refusal says what the column holds, so that the text can be put right.
TEST_F(AnswersTableTest, RefusalNamesWhatTheColumnHolds)
{
    const struct {
        const char *column, *text, *message;
    } cases[] = {
        {"submissionkey", "abc", "'abc' is not a valid integer value"},
        {"zqb4", "1,5", "'1,5' is not a valid floating point value"},
        {"zqb3", "2023-02-30", "'2023-02-30' is not a valid date"},
        {"datercvd", "tomorrow", "'tomorrow' is not a valid date and time"},
        {"uniqueid", "\xC3\x28", "The text for the column 'uniqueid' is not well-formed UTF-8"},
        {"zqb2", "\xC3\x28", "The text for the column 'zqb2' is not well-formed UTF-8"},
    };
    table.Append();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        try {
            table.SetAsString(table.FieldByName(c.column), c.text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    table.Cancel();
}

TEST_F(AnswersTableTest, SettingNeedsAnAppendedRow)
{
    AddRow({{"uniqueid", "a"}});
    EXPECT_THROW(table.SetAsString(0, "b"), EAnswersTableError);
    table.Append();
    EXPECT_THROW(table.First(), EAnswersTableError); // navigation would lose the new row
    EXPECT_THROW(table.SetAsString(99, "x"), EAnswersTableError);
    table.Cancel();
    EXPECT_THROW(table.Post(), EAnswersTableError);
}

TEST_F(AnswersTableTest, CancelDropsTheNewRowAndReturnsToTheCurrentOne)
{
    AddRow({{"uniqueid", "a"}});
    AddRow({{"uniqueid", "b"}});
    table.First();
    table.Append();
    table.SetAsString(0, "c");
    EXPECT_TRUE(table.Inserting());
    table.Cancel();
    EXPECT_EQ(table.AsString(0), "a");
    EXPECT_EQ(table.RecordCount(), 2);
    Reopen();
    EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b"}));
}

TEST_F(AnswersTableTest, RowsKeepInsertionOrderAcrossDeletesAndReopen)
{
    for (const char *id : {"r1", "r2", "r3", "r4"})
        AddRow({{"uniqueid", id}});
    // A posted row becomes the current row.
    EXPECT_EQ(table.AsString(0), "r4");

    table.First();
    table.Next();
    table.Delete(); // r2: the cursor moves on to r3
    EXPECT_EQ(table.AsString(0), "r3");
    AddRow({{"uniqueid", "r5"}});
    Reopen();
    EXPECT_EQ(Column("uniqueid"), (Strings{"r1", "r3", "r4", "r5"}));
    EXPECT_EQ(table.RecordCount(), 4);

    ASSERT_TRUE(table.Locate("uniqueid", "r5", false));
    table.Delete(); // the last row: the cursor moves back to r4
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(table.AsString(0), "r4");
    AddRow({{"uniqueid", "r6"}});
    EXPECT_EQ(Column("uniqueid"), (Strings{"r1", "r3", "r4", "r6"}));

    for (table.First(); table.RecordCount() > 0;)
        table.Delete();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.AsString(0), "");
    EXPECT_THROW(table.Delete(), EAnswersTableError);
    Reopen();
    EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(AnswersTableTest, NextPastTheLastRowSetsEof)
{
    AddRow({{"uniqueid", "only"}});
    table.First();
    EXPECT_FALSE(table.Eof());
    table.Next();
    EXPECT_TRUE(table.Eof());
    table.Next();
    EXPECT_TRUE(table.Eof());
}

TEST_F(AnswersTableTest, LocateExactOrIgnoringCase)
{
    AddRow({{"uniqueid", "Alice"}, {"email", "Élodie@Example.org"}, {"remoteip", "10.0.0.1"}});
    AddRow({{"uniqueid", "alice"}, {"email", ""}, {"remoteip", "10.0.0.10"}, {"zqb1", "Y"}});
    AddRow({{"uniqueid", "bob"}, {"remoteip", "2001:db8::1"}, {"zqb1", "y"}});

    struct Case {
        const char *column;
        std::string value;
        bool ignoreCase;
        const char *foundUniqueId; // nullptr: not found
    };
    const Case cases[] = {
        {"uniqueid", "alice", false, "alice"},
        {"uniqueid", "ALICE", true, "Alice"}, // the first match in row order
        {"uniqueid", "ALICE", false, nullptr},
        {"email", "élodie@example.ORG", true, "Alice"}, // beyond ASCII
        {"email", "élodie@example.org", false, nullptr},
        {"email", "", false, "alice"}, // an empty text finds the empty text...
        {"remoteip", "10.0.0.1", false, "Alice"},
        {"remoteip", "10.0.0", false, nullptr}, // whole values only
        {"REMOTEIP", "2001:DB8::1", true, "bob"},
        {"zqb1", "y", true, "alice"}, // a column without an index
        {"zqb1", "y", false, "bob"},
        {"submissionkey", "abc", false, nullptr}, // a value the column cannot hold
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " = " + c.value);
        table.First();
        table.Next();
        table.Next(); // stand on "bob"
        bool found = table.Locate(c.column, c.value, c.ignoreCase);
        EXPECT_EQ(found, c.foundUniqueId != nullptr);
        EXPECT_EQ(table.AsString(0), c.foundUniqueId ? c.foundUniqueId : "bob");
    }
    // ...but not a value that was never set.
    table.First();
    table.Next();
    table.Next();
    EXPECT_TRUE(table.IsNull(table.FieldByName("email")));
    table.Delete();
    EXPECT_TRUE(table.Locate("email", "", false));
    EXPECT_EQ(table.AsString(0), "alice");
    EXPECT_THROW(table.Locate("nothere", "x", false), EAnswersTableError);
}

TEST_F(AnswersTableTest, LocateFindsTheCutFormOfATooLongValue)
{
    const std::string longId(80, 'k');
    AddRow({{"uniqueid", longId}});
    EXPECT_EQ(table.AsString(0), std::string(50, 'k'));
    EXPECT_TRUE(table.Locate("uniqueid", longId, false));
    EXPECT_TRUE(table.Locate("uniqueid", std::string(79, 'K') + "x", true));
}

TEST_F(AnswersTableTest, BookmarksReturnToARow)
{
    AddRow({{"uniqueid", "a"}});
    AddRow({{"uniqueid", "b"}});
    int64_t b = table.Bookmark();
    table.First();
    ASSERT_TRUE(table.GotoBookmark(b));
    EXPECT_EQ(table.AsString(0), "b");
    table.Delete();
    AddRow({{"uniqueid", "c"}});
    // A deleted row's bookmark does not lead to the row that came after it.
    EXPECT_FALSE(table.GotoBookmark(b));
    EXPECT_EQ(table.AsString(0), "c");
}

TEST_F(AnswersTableTest, AddFieldsAppendsColumnsThatOldRowsHoldEmpty)
{
    AddRow({{"uniqueid", "old"}});
    table.AddFields({Col("zqb9", ftString, 10), Col("zqb10", ftFloat)});
    ASSERT_EQ(table.FieldCount(), 11);
    EXPECT_EQ(table.Fields()[9].Name, "zqb9");
    EXPECT_EQ(table.Fields()[10].Index, 10);
    AddRow({{"uniqueid", "new"}, {"zqb9", "value"}, {"zqb10", "2.5"}});
    Reopen();
    EXPECT_EQ(table.FieldCount(), 11);
    EXPECT_EQ(Column("zqb9"), (Strings{"", "value"}));
    table.First();
    EXPECT_TRUE(table.IsNull(table.FieldByName("zqb10")));

    // Nothing is added when one of the new columns is refused.
    EXPECT_THROW(table.AddFields({Col("zqb11", ftMemo), Col("ZQB9", ftMemo)}),
                 EAnswersTableError);
    EXPECT_THROW(table.AddFields({Col("zqb12", ftString, 0)}), EAnswersTableError);
    EXPECT_THROW(table.AddFields({Col("zqb13", ftUnknown)}), EAnswersTableError);
    EXPECT_EQ(table.FieldCount(), 11);
    EXPECT_EQ(table.FindField("zqb11"), -1);
}

TEST_F(AnswersTableTest, RollbackLeavesRowsColumnsAndMetadataAsBefore)
{
    AddRow({{"uniqueid", "kept"}});
    table.SetMeta("last_response_date", "20240101000000");
    EXPECT_FALSE(table.Modified());

    table.StartTransaction();
    AddRow({{"uniqueid", "new1"}});
    table.First();
    table.Delete();
    table.AddFields({Col("zqb20", ftInteger)});
    table.SetMeta("last_response_date", "20250101000000");
    table.SetMeta("other", "x");
    EXPECT_TRUE(table.Modified());
    EXPECT_EQ(table.RecordCount(), 1);
    table.Rollback();

    EXPECT_FALSE(table.Modified());
    EXPECT_FALSE(table.InTransaction());
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.FieldCount(), 9);
    EXPECT_EQ(Column("uniqueid"), (Strings{"kept"}));
    EXPECT_EQ(table.Meta("last_response_date"), "20240101000000");
    EXPECT_EQ(table.Meta("other"), std::nullopt);
    Reopen();
    EXPECT_EQ(Column("uniqueid"), (Strings{"kept"}));
}

TEST_F(AnswersTableTest, CommitKeepsRowsAndMetadataTogether)
{
    table.StartTransaction();
    EXPECT_THROW(table.StartTransaction(), EAnswersTableError);
    AddRow({{"uniqueid", "a"}});
    table.SetMeta("last_response_date", "20240505050505");
    table.Commit();
    EXPECT_FALSE(table.Modified());
    EXPECT_THROW(table.Commit(), EAnswersTableError);
    Reopen();
    EXPECT_EQ(Column("uniqueid"), (Strings{"a"}));
    EXPECT_EQ(table.Meta("last_response_date"), "20240505050505");
}

TEST_F(AnswersTableTest, ClosingInsideATransactionKeepsTheCommittedState)
{
    AddRow({{"uniqueid", "a"}});
    table.StartTransaction();
    AddRow({{"uniqueid", "b"}});
    table.SetMeta("k", "v");
    Reopen();
    EXPECT_EQ(Column("uniqueid"), (Strings{"a"}));
    EXPECT_EQ(table.Meta("k"), std::nullopt);
}

TEST_F(AnswersTableTest, AProcessKilledMidTransactionLeavesTheCommittedState)
{
    AddRow({{"uniqueid", "before"}});
    table.SetMeta("last_response_date", "20240101000000");
    table.Close();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AnswersTable t;
        t.Open(path);
        t.StartTransaction();
        // Enough rows that the page cache spills into the table file before the end.
        for (int i = 0; i < 40000; ++i) {
            t.Append();
            t.SetAsString(0, "killed" + std::to_string(i));
            t.SetAsString(3, std::string(600, 'x'));
            t.Post();
        }
        t.SetMeta("last_response_date", "20990101000000");
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(path + "-journal")) << "the child died before writing";

    table.Open(path);
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(Column("uniqueid"), (Strings{"before"}));
    EXPECT_EQ(table.Meta("last_response_date"), "20240101000000");
    AddRow({{"uniqueid", "after"}});
    Reopen();
    EXPECT_EQ(Column("uniqueid"), (Strings{"before", "after"}));
}

TEST_F(AnswersTableTest, AWriteFailureInsideATransactionLeavesTheFileAsItWas)
{
    AddRow({{"uniqueid", "before"}});
    table.SetMeta("last_response_date", "20240101000000");
    const std::string before = ReadFileBytes(path);
    // A small cache spills the transaction's pages into the file early, where the limit stops them.
    table.SetCacheLimit(64 * 1024);
    FileSizeLimit limit(before.size() + 256 * 1024);
    table.StartTransaction();
    int posted = 0;
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        try {
            AddRow({{"uniqueid", "new" + std::to_string(i)}, {"zqb2", std::string(2000, 'x')}});
            ++posted;
        } catch (const EAnswersTableError &) {
            failed = true;
            table.Cancel();
        }
    }
    ASSERT_TRUE(failed) << "the limit was never reached";
    EXPECT_GT(posted, 0);
    // Nothing after the failure may reach the file on its own.
    EXPECT_THROW(AddRow({{"uniqueid", "late"}}), EAnswersTableError);
    table.Cancel();
    EXPECT_THROW(table.SetMeta("last_response_date", "20990101000000"), EAnswersTableError);
    EXPECT_THROW(table.Commit(), EAnswersTableError);
    EXPECT_FALSE(table.InTransaction());
    EXPECT_EQ(table.RecordCount(), 1);
    table.Close();
    limit.Lift();

    EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed";
    table.Open(path);
    EXPECT_EQ(Column("uniqueid"), (Strings{"before"}));
    EXPECT_EQ(table.Meta("last_response_date"), "20240101000000");
}

TEST_F(AnswersTableTest, RowsPostedInTheBackgroundAreStoredInOrderOrUndoneWhole)
{
    AddRow({{"uniqueid", "before"}});
    const std::string before = ReadFileBytes(path);
    EXPECT_THROW(table.StartBackgroundPosts(), EAnswersTableError); // only inside a transaction

    for (const bool keep : {false, true}) {
        table.StartTransaction();
        const int64_t last = table.LastBookmark();
        table.StartBackgroundPosts();
        EXPECT_TRUE(table.BackgroundPosts());
        for (int i = 0; i < 3000; ++i)
            AddRow({{"uniqueid", "bg" + std::to_string(i)}, {"zqb4", std::to_string(i) + ".5"}});
        EXPECT_EQ(table.RecordCount(), 3001);
        EXPECT_EQ(table.Bookmark(), 0); // a row handed to the writer is not at hand
        if (!keep) {
            table.Rollback();
            EXPECT_FALSE(table.BackgroundPosts());
            EXPECT_EQ(table.RecordCount(), 1);
            continue;
        }
        // Any other use waits for the writer: here the metadata.
        table.SetMeta("k", "v");
        EXPECT_FALSE(table.BackgroundPosts());
        EXPECT_EQ(table.AsString(table.FieldByName("uniqueid")), "bg2999"); // the last row stored
        EXPECT_EQ(table.Bookmark(), last + 3000);
        table.Commit();
    }
    Reopen();
    const Strings ids = Column("uniqueid");
    ASSERT_EQ(ids.size(), 3001u);
    EXPECT_EQ(ids.front(), "before");
    EXPECT_EQ(ids[1], "bg0");
    EXPECT_EQ(ids.back(), "bg2999");
    EXPECT_EQ(Column("zqb4")[2000], "1999.5");
    EXPECT_FALSE(ReadFileBytes(path) == before);
}

// A disk slower than the download: the rows wait for the writer, but never more of them, nor
// more bytes, than its bounds allow, and a large row's room is given back once it is stored.
TEST_F(AnswersTableTest, TheBackgroundWriterHoldsNoMoreThanItsBounds)
{
    const struct {
        const char *what;
        size_t textBytes; // of each row's memo
        int rows;
    } cases[] = {
        {"many small rows fill the queue by their number", 10, 3000},
        {"rows of a megabyte fill it by their bytes", 1u << 20, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text(c.textBytes, 'm');
        // A row's room: its memo, and the few bytes each of its other cells takes.
        const size_t largestRow = text.size() + 64 * AllKinds().size();
        const int before = table.RecordCount();
        table.StartTransaction();
        table.StartBackgroundPosts();
        table.HoldBackgroundWriterUntilFull();
        for (int i = 0; i < c.rows; ++i)
            AddRow({{"uniqueid", std::to_string(i)}, {"zqb2", text}});
        table.Commit();
        EXPECT_EQ(table.RecordCount(), before + c.rows);

        const AnswersTable::WriterPeaks peaks = table.BackgroundPeaks();
        EXPECT_LE(peaks.BatchRows, AnswersTable::kWriterBatchRows);
        EXPECT_LT(peaks.BatchBytes, AnswersTable::kWriterBatchBytes + largestRow);
        // The queue filled up while the writer was held, by one bound or the other...
        EXPECT_TRUE(peaks.QueuedRows >= AnswersTable::kWriterQueueRows || peaks.QueuedBytes >= AnswersTable::kWriterQueueBytes)
            << peaks.QueuedRows << " rows, " << peaks.QueuedBytes << " bytes";
        // ...and took one batch at most once it was full.
        EXPECT_LT(peaks.QueuedRows, AnswersTable::kWriterQueueRows + AnswersTable::kWriterBatchRows);
        EXPECT_LT(peaks.QueuedBytes, AnswersTable::kWriterQueueBytes + AnswersTable::kWriterBatchBytes + largestRow);
        EXPECT_LE(peaks.SpareRowBytes, AnswersTable::kSpareRowBytes);
    }
    const Strings memos = Column("zqb2");
    ASSERT_EQ(memos.size(), 3060u);
    EXPECT_EQ(memos.front(), std::string(10, 'm'));
    EXPECT_EQ(memos.back().size(), 1u << 20);
}

TEST_F(AnswersTableTest, OpeningAMissingOrDamagedFileGivesAClearError)
{
    table.StartTransaction();
    for (int i = 0; i < 200; ++i)
        AddRow({{"uniqueid", std::to_string(i)}, {"zqb2", std::string(600, 'x')}});
    table.Commit();
    table.Close();
    const std::string good = ReadFileBytes(path);
    ASSERT_GT(good.size(), 20 * 4096u);

    const std::string foreign = dir.file("foreign.cds");
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    struct Case {
        std::string name;
        std::string bytes; // empty: no file at all
        const char *words;
    };
    std::string scrambled = good;
    for (size_t i = 100; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    std::string badPage = good;
    badPage.replace((good.size() / 4096 / 2) * 4096, 4096, std::string(4096, '\x17'));
    const Case cases[] = {
        {"missing.cds", "", "does not exist"},
        {"badpage.cds", badPage, "damaged"}, // the header is fine, one page is not
        {"random.cds", std::string(8192, '\x17'), "damaged"},
        {"empty.cds", std::string(), "is not one of tavlo's answers tables"},
        {"truncated.cds", good.substr(0, 1024), "damaged"},
        {"scrambled.cds", scrambled, "damaged"},
        {"foreign.cds", "", "is not one of tavlo's answers tables"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.file(c.name);
        if (!c.bytes.empty() || c.name == "empty.cds")
            WriteFileBytes(file, c.bytes);
        AnswersTable t;
        try {
            t.Open(file);
            ADD_FAILURE() << "opened";
        } catch (const EAnswersTableError &e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
        EXPECT_FALSE(t.Active());
    }
}

// Mode bits of a file for group and others: what other users of the machine may do with it.
unsigned OthersAccess(const std::string &file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 077;
}

TEST_F(AnswersTableTest, TheTableAndItsJournalArePrivateToTheUser)
{
    const mode_t previous = ::umask(022); // the usual one, which leaves new files readable by all
    table.Close();
    const std::string fresh = dir.file("fresh.cds");
    AnswersTable made;
    made.Create(fresh, AllKinds());
    EXPECT_EQ(OthersAccess(fresh), 0u);
    made.StartTransaction();
    made.Append();
    made.SetAsString(made.FieldByName("email"), "ann@example.com");
    made.Post();
    ASSERT_TRUE(std::filesystem::exists(fresh + "-journal"));
    EXPECT_EQ(OthersAccess(fresh + "-journal"), 0u);
    made.Commit();

    // A table made before, readable or writable by others, is the user's alone once opened.
    for (const mode_t mode : {0644, 0604, 0660}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        table.Open(path);
        EXPECT_EQ(OthersAccess(path), 0u);
        table.Close();
    }
    ::umask(previous);
}

// Mode and a digest of the bytes of a file, to show it was not touched.
std::pair<mode_t, size_t> Untouched(const std::string &file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return {st.st_mode & 07777, std::hash<std::string>()(ReadFileBytes(file))};
}

TEST_F(AnswersTableTest, ALinkOrAnythingButAPlainFileAtTheTablesPlaceIsRefused)
{
    AddRow({{"uniqueid", "a"}});
    table.Close();
    // What a link could point to: this very table, and a file of someone else's.
    const std::string other = dir.file("notes.txt");
    WriteFileBytes(other, "not ours");
    ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const auto tableBefore = Untouched(path);
    const auto otherBefore = Untouched(other);

    struct Case {
        const char *name;
        std::function<std::string()> plant; // returns the path to open
        const char *words;
    };
    const Case cases[] = {
        {"a link to a table", [&] { const std::string at = dir.file("link.cds"); ::symlink(path.c_str(), at.c_str()); return at; },
         "is a symbolic link"},
        {"a link to another file", [&] { const std::string at = dir.file("other.cds"); ::symlink(other.c_str(), at.c_str()); return at; },
         "is a symbolic link"},
        {"a link to nothing", [&] { const std::string at = dir.file("gone.cds"); ::symlink(dir.file("none").c_str(), at.c_str()); return at; },
         "is a symbolic link"},
        {"a pipe", [&] { const std::string at = dir.file("pipe.cds"); ::mkfifo(at.c_str(), 0600); return at; },
         "is not a plain file"},
        {"a folder", [&] { const std::string at = dir.file("folder.cds"); std::filesystem::create_directory(at); return at; },
         "is not a plain file"},
        {"a link at the journal's place", [&] { ::symlink(other.c_str(), (path + "-journal").c_str()); return path; },
         "journal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = c.plant();
        AnswersTable t;
        try {
            t.Open(at);
            ADD_FAILURE() << "opened";
        } catch (const EAnswersTableError &e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(at), std::string::npos) << e.what();
        }
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(Untouched(path), tableBefore);
        EXPECT_EQ(Untouched(other), otherBefore);
    }
    // Once the link at the journal's place is gone, the table itself opens as before, and so
    // it does through a linked folder (a home or surveys folder kept elsewhere).
    ASSERT_EQ(::unlink((path + "-journal").c_str()), 0);
    const std::string linkedFolder = dir.file("linked");
    ASSERT_EQ(::symlink(std::filesystem::path(path).parent_path().c_str(), linkedFolder.c_str()), 0);
    table.Open(linkedFolder + "/" + std::filesystem::path(path).filename().string());
    EXPECT_EQ(Column("uniqueid"), (Strings{"a"}));
}

TEST_F(AnswersTableTest, AStoredCellOfTheWrongKindIsReadAsItsTextOrNamedWithItsRow)
{
    AddRow({{"uniqueid", "a"}, {"datercvd", "2024-03-01 10:00"}, {"submissionkey", "1"}});
    AddRow({{"uniqueid", "b"}, {"datercvd", "2024-03-01 11:00"}, {"submissionkey", "2"}});
    // As another program could have written it: text where a date and a number belong.
    const std::string plant = "UPDATE answers SET c" + std::to_string(table.FindField("datercvd")) + " = 'soon', c" +
                              std::to_string(table.FindField("submissionkey")) + " = 'n/a' WHERE id = 2";
    table.Close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, plant.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    table.Open(path);

    table.First();
    table.Next();
    const int received = table.FieldByName("datercvd");
    EXPECT_EQ(table.AsString(received), "soon");
    TDateTime date = 0;
    EXPECT_FALSE(table.TryAsDateTime(received, date));
    const std::pair<int, const char *> columns[] = {{received, "datercvd"}, {table.FieldByName("submissionkey"), "submissionkey"}};
    for (const auto &[column, name] : columns) {
        try {
            if (column == received)
                table.AsDateTime(column);
            else
                table.AsInteger(column);
            ADD_FAILURE() << name << " read";
        } catch (const EConvertError &e) {
            const std::string text = e.what();
            for (const std::string &words : {path, std::string("row 2"), std::string(name)})
                EXPECT_NE(text.find(words), std::string::npos) << text;
        }
    }
    table.First();
    EXPECT_TRUE(table.TryAsDateTime(received, date));
    EXPECT_EQ(date, EncodeDateTime({2024, 3, 1, 10, 0, 0, 0}));
}

TEST_F(AnswersTableTest, ObjectsPlantedInTheFileAreRemovedBeforeAnyCanRun)
{
    AddRow({{"uniqueid", "a"}, {"email", "a@example.com"}});
    AddRow({{"uniqueid", "b"}, {"email", "b@example.com"}});
    table.Close();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER wipe AFTER INSERT ON answers BEGIN DELETE FROM answers WHERE id < new.id; END;"
                           "CREATE TRIGGER keep BEFORE UPDATE ON tavlo_meta BEGIN SELECT 1; END;"
                           "CREATE VIEW peek AS SELECT * FROM answers;"
                           "CREATE INDEX answers_c0x ON answers(c0);"
                           "CREATE INDEX answers_c2 ON answers(c2) WHERE c2 <> '';"
                           "CREATE TABLE notes(x TEXT PRIMARY KEY);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    table.Open(path);
    EXPECT_EQ(table.RemovedObjects(), (Strings{"index \"answers_c0x\"", "index \"answers_c2\"", "trigger \"keep\"",
                                               "trigger \"wipe\"", "view \"peek\""}));
    AddRow({{"uniqueid", "c"}});
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b", "c"}));
    // The table's own lookup still works, and the stranger's data stays.
    EXPECT_TRUE(table.Locate("email", "B@EXAMPLE.COM", true));
    Reopen();
    EXPECT_TRUE(table.RemovedObjects().empty());
    EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b", "c"}));
    table.Close();
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'notes'", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Evaluating this fails with "integer overflow": a schema rule made of it shows whether
// anything of the rule ever runs, where a costly one (zeroblob of 500 MB) would only be slow.
const std::string kBomb = "abs(-9223372036854775808)";

// Replaces the stored SQL of schema entries as another program can, bypassing every check.
void RewriteSchema(const std::string &file, const std::vector<std::pair<std::string, std::string>> &sqlByName)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const auto &[name, sql] : sqlByName) {
        sqlite3_stmt *s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE sqlite_schema SET sql = ?1 WHERE name = ?2", -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_text(s, 1, sql.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        EXPECT_EQ(sqlite3_changes(db), 1) << name;
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

std::string StoredSql(const std::string &file, const std::string &name)
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE name LIKE ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::string sql;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        sql = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return sql;
}

TEST_F(AnswersTableTest, SchemaCodePlantedInTheTableIsRemovedWithoutRunning)
{
    StoreTwoAnswersAfterADeletedOne();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(x TEXT PRIMARY KEY, y DEFAULT 0); INSERT INTO notes(x) VALUES('kept');"
                               "CREATE TABLE sums(x); INSERT INTO sums VALUES(1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string answersSql = StoredSql(path, "answers");
    answersSql.insert(answersSql.size() - 1, " DEFAULT (" + kBomb + "), g TEXT AS (" + kBomb + ") NOT NULL, CHECK (" +
                                                 kBomb + ")");
    RewriteSchema(path, {{"answers", answersSql},
                         {"tavlo_meta", "CREATE TABLE tavlo_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL CHECK (" +
                                            kBomb + "))"},
                         {"tavlo_columns", "CREATE TABLE tavlo_columns(position INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                                           "kind TEXT NOT NULL, size INTEGER NOT NULL, note AS (" + kBomb + ") NOT NULL)"},
                         {"sums", "CREATE TABLE sums(x, total AS (" + kBomb + ") NOT NULL)"}});

    table.Open(path);
    EXPECT_EQ(table.RemovedObjects(),
              (Strings{"table \"sums\"", "generated column \"note\" in table \"tavlo_columns\"",
                       "CHECK rule in table \"tavlo_meta\"", "default of column \"c8\" in table \"answers\"",
                       "generated column \"g\" in table \"answers\"", "CHECK rule in table \"answers\""}));
    // The answers, the metadata and the stranger's plain data are as they were.
    EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b"}));
    EXPECT_EQ(table.Meta("last_response_date"), "20240301120000");
    EXPECT_TRUE(table.Locate("email", "B@EXAMPLE.COM", true));
    // Every way of writing works, by the table's own rules only.
    AddRow({{"uniqueid", "c"}});
    EXPECT_EQ(table.Bookmark(), 4);
    table.SetMeta("last_response_date", "20240302120000");
    table.AddFields({Col("zqb9", ftString, 10)});
    Reopen();
    EXPECT_TRUE(table.RemovedObjects().empty());
    EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b", "c"}));
    EXPECT_EQ(table.FieldCount(), 10);
    table.Close();
    EXPECT_EQ(StoredSql(path, "%").find("abs("), std::string::npos) << StoredSql(path, "%");
    EXPECT_NE(StoredSql(path, "notes"), "");
    EXPECT_NE(StoredSql(path, "answers_c0"), ""); // the lookup indexes are made again
}

TEST_F(AnswersTableTest, ATableWhoseRowCounterCarriesCodeIsRefusedAsItIs)
{
    AddRow({{"uniqueid", "a"}});
    table.Close();
    RewriteSchema(path, {{"sqlite_sequence", "CREATE TABLE sqlite_sequence(name, seq CHECK (" + kBomb + "))"}});
    const std::string before = ReadFileBytes(path);
    try {
        table.Open(path);
        ADD_FAILURE() << "opened";
    } catch (const EAnswersTableError &e) {
        EXPECT_NE(std::string(e.what()).find("rules that tavlo did not make"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFileBytes(path), before);
}

// A row counter another program set at its end gives out no more row ids: nothing is wrong with the
// disk, and a download must not send the user to free room on it.
TEST_F(AnswersTableTest, ARowCounterAtItsEndIsNotToldAsAFullDisk)
{
    AddRow({{"uniqueid", "a"}});
    table.Close();
    RunSql(path, "UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'answers'");
    try {
        table.Open(path);
        AddRow({{"uniqueid", "b"}});
        ADD_FAILURE() << "a row was stored";
    } catch (const EAnswersTableError &e) {
        EXPECT_EQ(std::string(e.what()).find("full"), std::string::npos) << e.what();
    }
    table.Close();
    table.Open(path);
    EXPECT_EQ(Column("uniqueid"), (Strings{"a"}));
}

// Opening fails with these words in its message, and the file is as it was, byte for byte, as
// the message says; a file SQLite reads without complaint is never called damaged.
void ExpectRefusedAsItIs(AnswersTable &table, const std::string &path, const std::string &words)
{
    const std::string before = ReadFileBytes(path);
    try {
        table.Open(path);
        ADD_FAILURE() << "opened";
    } catch (const EAnswersTableError &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(words), std::string::npos) << text;
        EXPECT_NE(text.find("The file was left as it was."), std::string::npos) << text;
        EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
    }
    EXPECT_FALSE(table.Active());
    EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed";
}

// Making the table again from its column list would lose what the columns it does not list hold
// (or make up columns it does not have): such a table is left alone.
TEST_F(AnswersTableTest, ATableWhoseColumnsAreNotTheListedOnesIsRefusedAsItIs)
{
    const std::string answersColumns = "CREATE TABLE answers(id INTEGER PRIMARY KEY AUTOINCREMENT, c0 TEXT, c1 REAL, "
                                       "c2 TEXT, c3 TEXT, c4 REAL, c5 REAL, c6 INTEGER, c7 TEXT, c8 TEXT";
    struct Case {
        const char *name;
        std::string sql;
        std::vector<std::pair<std::string, std::string>> schema; // rewritten afterwards
        std::string words;
    };
    const std::string kUnlisted = "holds a column that its list of columns does not name: ";
    const Case cases[] = {
        {"ListLostRows", "DELETE FROM tavlo_columns WHERE position >= 3", {}, kUnlisted + "\"c3\""},
        {"ListLostRowsBesideATrigger",
         "DELETE FROM tavlo_columns WHERE position >= 3;"
         "CREATE TRIGGER wipe AFTER INSERT ON answers BEGIN DELETE FROM answers; END;",
         {},
         kUnlisted + "\"c3\""},
        {"ListWithARuleLostRows",
         "DELETE FROM tavlo_columns WHERE position >= 3",
         {{"tavlo_columns", "CREATE TABLE tavlo_columns(position INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT "
                            "NOT NULL, size INTEGER NOT NULL, CHECK (" + kBomb + "))"}},
         kUnlisted + "\"c3\""},
        {"PlainColumnAdded", "ALTER TABLE answers ADD COLUMN notes TEXT; UPDATE answers SET notes = 'call back' WHERE id = 1",
         {}, kUnlisted + "\"notes\" in table \"answers\""},
        {"ColumnWithARuleAdded", "ALTER TABLE answers ADD COLUMN notes TEXT; UPDATE answers SET notes = 'call back'",
         {{"answers", answersColumns + ", notes TEXT, CHECK (" + kBomb + "))"}},
         kUnlisted + "\"notes\""},
        {"NotesMadeAVirtualTable", "DROP TABLE tavlo_meta; CREATE VIRTUAL TABLE tavlo_meta USING fts5(key, value)", {},
         "holds a virtual table where its table \"tavlo_meta\" belongs"},
        // SQLite reads the statement with any spaces or comments between its words: the module would
        // be connected to describe the table.
        {"NotesMadeAVirtualTableWithTwoSpaces",
         "DROP TABLE tavlo_meta; CREATE VIRTUAL TABLE tavlo_meta USING fts5(key, value)",
         {{"tavlo_meta", "CREATE  VIRTUAL TABLE tavlo_meta USING fts5(key, value)"}},
         "holds a virtual table where its table \"tavlo_meta\" belongs"},
        {"NotesMadeAVirtualTableWithAComment",
         "DROP TABLE tavlo_meta; CREATE VIRTUAL TABLE tavlo_meta USING fts5(key, value)",
         {{"tavlo_meta", "CREATE/**/VIRTUAL TABLE tavlo_meta USING fts5(key, value)"}},
         "holds a virtual table where its table \"tavlo_meta\" belongs"},
        // Every download makes the lookup indexes again, which a table in an index's place refuses.
        {"TableUnderALookupIndexName", "CREATE TABLE ANSWERS_C5(x); INSERT INTO ANSWERS_C5 VALUES('mine')", {},
         "holds a table \"ANSWERS_C5\" under the name of one of its own lookup indexes"},
        // SQLite lets none of its own tables be dropped but its statistics.
        {"RuleInATableNamedAsSQLitesOwn",
         "CREATE TABLE x9(a, b); PRAGMA writable_schema=ON; UPDATE sqlite_schema SET name = 'sqlite_x9', tbl_name = "
         "'sqlite_x9', sql = 'CREATE TABLE sqlite_x9(a, b AS (" + kBomb + "))' WHERE name = 'x9'",
         {}, "holds rules that tavlo did not make in SQLite's own table \"sqlite_x9\""},
        // SQLite reads its statistics while it reads the schema, before anything could be removed:
        // what a rule there makes is bounded, and the bound told.
        {"StatisticsWithARuleMakingHugeValues",
         "CREATE TABLE t(x); CREATE INDEX ti ON t(x); INSERT INTO t VALUES(1), (2); ANALYZE t; PRAGMA writable_schema=ON;"
         "UPDATE sqlite_schema SET sql = 'CREATE TABLE sqlite_stat1(tbl, idx, stat AS (printf(''%.*c'', 3000000, ''x'')))' "
         "WHERE name = 'sqlite_stat1'",
         {}, "holds more than tavlo reads while it reads how the file is made (1 MB a value, 5 s)"},
        // Ordered by any name of its row id, the copy would evaluate a rule.
        {"EveryNameOfTheRowIdTaken", "",
         {{"answers", answersColumns + ", rowid AS (" + kBomb + "), oid AS (" + kBomb + "), _rowid_ AS (" + kBomb +
                          "))"}},
         "take every name of its row ids"},
        {"ListNamesAColumnTheTableLacks", "INSERT INTO tavlo_columns VALUES(9, 'extra', 'text', 5)", {},
         "names one table \"answers\" lacks: \"c9\""},
        {"ColumnAddedToTheNotes", "ALTER TABLE tavlo_meta ADD COLUMN why TEXT DEFAULT 'mine'", {},
         "holds a column tavlo did not make: \"why\" in table \"tavlo_meta\""},
        {"ColumnAddedToTheList", "ALTER TABLE tavlo_columns ADD COLUMN why TEXT DEFAULT 'mine'", {},
         "holds a column tavlo did not make: \"why\" in table \"tavlo_columns\""},
    };
    AddRow({{"uniqueid", "a"}, {"zqb1", "Y"}, {"remoteip", "10.0.0.1"}, {"email", "a@example.com"}});
    AddRow({{"uniqueid", "b"}, {"zqb1", "N"}, {"remoteip", "10.0.0.2"}, {"email", "b@example.com"}});
    table.SetMeta("last_response_date", "20240301120000");
    table.Close();
    const std::string good = ReadFileBytes(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, good);
        RunSql(path, c.sql);
        if (!c.schema.empty())
            RewriteSchema(path, c.schema);
        ExpectRefusedAsItIs(table, path, c.words);
    }
}

// Stored by another program while a column had no type, a value keeps its storage class; the
// table's own column would convert it, so the rebuild is refused, whichever column it is in.
TEST_F(AnswersTableTest, ARebuildThatWouldChangeAValueIsUndone)
{
    AddRow({{"uniqueid", "a"}, {"submissionkey", "7"}});
    table.SetMeta("last_response_date", "20240301120000");
    table.Close();
    const std::string good = ReadFileBytes(path);
    struct Case {
        const char *name;
        const char *table, *typed, *untyped; // the column's declaration, with and without its type
        const char *sql;                      // stores the value that the type would convert
    };
    const Case cases[] = {
        {"TextOfNumbersInAnIntegerColumn", "answers", "c6 INTEGER", "c6", "UPDATE answers SET c6 = '0012'"},
        // "12" comes back from the integer 12 as the same text: only its storage class differs.
        {"TextThatReadsAsTheSameInteger", "answers", "c6 INTEGER", "c6", "UPDATE answers SET c6 = '12'"},
        // The first column of a table is compared like every other.
        {"NumberAsAKeyOfTheNotes", "tavlo_meta", "key TEXT PRIMARY KEY", "key PRIMARY KEY",
         "INSERT INTO tavlo_meta VALUES(12, 'twelve')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, good);
        std::string sql = StoredSql(path, c.table);
        const size_t at = sql.find(c.typed);
        ASSERT_NE(at, std::string::npos) << sql;
        RewriteSchema(path, {{c.table, sql.replace(at, std::strlen(c.typed), c.untyped)}});
        RunSql(path, c.sql);
        ExpectRefusedAsItIs(table, path, "would not hold what it holds now");
    }
}

// Stands in for a full disk while it lives: every write SQLite makes that would make a file
// larger fails as it does when the disk is full (a file-size limit fails otherwise).
class FullDisk {
public:
    // Room: how many bytes files may still grow by, over all of them, before the disk is full.
    explicit FullDisk(int64_t Room = 0)
    {
        s_room = Room;
        s_base = sqlite3_vfs_find(nullptr);
        s_vfs = *s_base;
        s_vfs.zName = "tavlo_test_full_disk";
        s_vfs.szOsFile = static_cast<int>(sizeof(File)) + s_base->szOsFile;
        s_vfs.xOpen = &FullDisk::open;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    ~FullDisk() { Lift(); }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    void Lift()
    {
        if (!s_base)
            return;
        sqlite3_vfs_unregister(&s_vfs);
        sqlite3_vfs_register(s_base, 1);
        s_base = nullptr;
    }

private:
    // Our file, followed in the same memory by the real one.
    struct File {
        sqlite3_file head;
        alignas(std::max_align_t) char pad[1];
    };
    static sqlite3_file *real(sqlite3_file *F) { return reinterpret_cast<sqlite3_file *>(reinterpret_cast<File *>(F) + 1); }

    static int open(sqlite3_vfs *, const char *Name, sqlite3_file *F, int Flags, int *OutFlags)
    {
        F->pMethods = nullptr;
        const int rc = s_base->xOpen(s_base, Name, real(F), Flags, OutFlags);
        if (rc != SQLITE_OK)
            return rc;
        s_methods = *real(F)->pMethods;
        s_methods.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
        s_methods.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 at) { return real(f)->pMethods->xRead(real(f), b, n, at); };
        s_methods.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 at) {
            sqlite3_int64 size = 0;
            if (real(f)->pMethods->xFileSize(real(f), &size) != SQLITE_OK)
                return SQLITE_FULL;
            const sqlite3_int64 growth = at + n > size ? at + n - size : 0;
            if (growth > s_room)
                return SQLITE_FULL;
            s_room -= growth;
            return real(f)->pMethods->xWrite(real(f), b, n, at);
        };
        s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 s) {
            sqlite3_int64 size = 0;
            if (real(f)->pMethods->xFileSize(real(f), &size) == SQLITE_OK && s < size)
                s_room += size - s;
            return real(f)->pMethods->xTruncate(real(f), s);
        };
        s_methods.xSync = [](sqlite3_file *f, int fl) { return real(f)->pMethods->xSync(real(f), fl); };
        s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *s) { return real(f)->pMethods->xFileSize(real(f), s); };
        s_methods.xLock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        s_methods.xUnlock = [](sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        s_methods.xCheckReservedLock = [](sqlite3_file *f, int *o) { return real(f)->pMethods->xCheckReservedLock(real(f), o); };
        s_methods.xFileControl = [](sqlite3_file *f, int op, void *a) { return real(f)->pMethods->xFileControl(real(f), op, a); };
        s_methods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        s_methods.xDeviceCharacteristics = [](sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
        // Without shared memory (journal mode DELETE) and without memory mapping.
        s_methods.iVersion = 1;
        F->pMethods = &s_methods;
        return SQLITE_OK;
    }

    static inline int64_t s_room = 0;
    static inline sqlite3_vfs *s_base = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline sqlite3_io_methods s_methods{};
};

// A table that needs putting in order but cannot be written is not a damaged one: the user is
// told what stops the write, and the table opens as soon as that is over.
TEST_F(AnswersTableTest, ARebuildThatCannotWriteSaysWhatHappenedAndKeepsTheRows)
{
    for (int i = 0; i < 50; ++i)
        AddRow({{"uniqueid", "id" + std::to_string(i)}, {"zqb2", std::string(500, 'x')}});
    table.Close();
    std::string answersSql = StoredSql(path, "answers");
    RewriteSchema(path, {{"answers", answersSql.insert(answersSql.size() - 1, ", CHECK (" + kBomb + ")")}});
    const std::string before = ReadFileBytes(path);

    struct Case {
        const char *name;
        std::function<std::function<void()>()> hold; // stops writes; the result lets go
        const char *words;
        bool rootWritesAnyway = false; // file rights do not stop root: the case says nothing then
    };
    // Rights that forbid writing; the result puts the old ones back.
    const auto readOnly = [](const std::string &place, mode_t mode) {
        struct stat st {};
        EXPECT_EQ(::stat(place.c_str(), &st), 0);
        EXPECT_EQ(::chmod(place.c_str(), mode), 0);
        return std::function<void()>([place, st] { ::chmod(place.c_str(), st.st_mode & 07777); });
    };
    const Case cases[] = {
        {"FileReadOnly", [&] { return readOnly(path, 0400); }, "read-only", true},
        {"FolderReadOnly", [&] { return readOnly(dir.path().string(), 0500); }, "read-only", true},
        {"ReadByAnotherProgram",
         [&] {
             // Another program in the middle of reading: the rebuild's commit waits, then gives up.
             auto db = std::shared_ptr<sqlite3>(nullptr, sqlite3_close);
             sqlite3 *raw = nullptr;
             EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
             db.reset(raw, sqlite3_close);
             EXPECT_EQ(sqlite3_exec(raw, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr), SQLITE_OK);
             return std::function<void()>([db] { sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr); });
         },
         "is in use by another program"},
        {"DiskFull",
         [&] {
             auto full = std::make_shared<FullDisk>();
             return std::function<void()>([full] { full->Lift(); });
         },
         "there is not enough free space on the disk"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootWritesAnyway && ::geteuid() == 0)
            continue;
        WriteFileBytes(path, before);
        std::function<void()> release = c.hold();
        try {
            table.Open(path);
            ADD_FAILURE() << "opened";
        } catch (const EAnswersTableError &e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(c.words), std::string::npos) << text;
            EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
        }
        release();
        EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed";
    }
    table.Open(path);
    EXPECT_EQ(table.RemovedObjects(), (Strings{"CHECK rule in table \"answers\""}));
    EXPECT_EQ(table.RecordCount(), 50);
    EXPECT_EQ(Column("uniqueid").back(), "id49");
}

// Each kind of rule, planted alone, is found and goes with the rebuild; the rows stay.
TEST_F(AnswersTableTest, EachKindOfPlantedRuleIsRemovedOnItsOwn)
{
    AddRow({{"uniqueid", "a"}, {"email", "a@example.com"}});
    AddRow({{"uniqueid", "b"}, {"email", "b@example.com"}});
    table.Close();
    const std::string good = ReadFileBytes(path);
    const std::string answersSql = StoredSql(path, "answers");
    const std::string withoutEnd = answersSql.substr(0, answersSql.size() - 1);
    const std::string lastColumn = "c8 TEXT)";
    ASSERT_EQ(answersSql.substr(answersSql.size() - lastColumn.size()), lastColumn);
    struct Case {
        const char *name;
        std::string sql; // run first, as another program would
        std::vector<std::pair<std::string, std::string>> schema;
        Strings removed;
        Strings emails; // what the rows hold afterwards
    };
    const Case cases[] = {
        {"CheckInTheAnswersAlone", "", {{"answers", withoutEnd + ", CHECK (" + kBomb + "))"}},
         {"CHECK rule in table \"answers\""}, {"a@example.com", "b@example.com"}},
        {"CheckBehindAComment", "", {{"answers", withoutEnd + ", CHECK/**/(" + kBomb + "))"}},
         {"rules of table \"answers\""}, {"a@example.com", "b@example.com"}},
        {"StoredGeneratedColumnInAStrangersTable", "CREATE TABLE sums(x, total); INSERT INTO sums VALUES(1, 2);",
         {{"sums", "CREATE TABLE sums(x, total AS (" + kBomb + ") STORED)"}}, {"table \"sums\""},
         {"a@example.com", "b@example.com"}},
        // The column's values are not read: generated, it holds nothing anyone typed.
        {"ListedColumnMadeGenerated", "",
         {{"answers", answersSql.substr(0, answersSql.size() - lastColumn.size()) + "c8 TEXT AS (" + kBomb + "))"}},
         {"generated column \"c8\" in table \"answers\""}, {"", ""}},
        // A stored generated column keeps each row's value in the row, where it is read as data.
        {"ListedColumnMadeStoredGenerated", "",
         {{"answers", answersSql.substr(0, answersSql.size() - lastColumn.size()) + "c8 TEXT AS (" + kBomb +
                          ") STORED)"}},
         {"generated column \"c8\" in table \"answers\""}, {"a@example.com", "b@example.com"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, good);
        if (!c.sql.empty())
            RunSql(path, c.sql);
        RewriteSchema(path, c.schema);
        table.Open(path);
        EXPECT_EQ(table.RemovedObjects(), c.removed);
        EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b"}));
        EXPECT_EQ(Column("email"), c.emails);
        AddRow({{"uniqueid", "c"}, {"email", "c@example.com"}});
        table.Close();
        EXPECT_EQ(StoredSql(path, "%").find("abs("), std::string::npos) << StoredSql(path, "%");
    }
}

TEST_F(AnswersTableTest, CreateReplacesATableOnlyWhenTheNewOneIsComplete)
{
    AddRow({{"uniqueid", "a"}});
    table.Close();
    AnswersTable other;
    EXPECT_THROW(other.Create(path, {Col("x", ftString, 5), Col("X", ftMemo)}), EAnswersTableError);
    EXPECT_THROW(other.Create(dir.file("no/such/folder/t.cds"), AllKinds()), EAnswersTableError);
    table.Open(path);
    EXPECT_EQ(Column("uniqueid"), (Strings{"a"}));

    table.Create(path, {Col("uniqueid", ftString, 50)});
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_EQ(table.FieldCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

// One step of changing a file as another program would: plain SQL, or SQL that edits SQLite's own
// record of the schema, as only a program that bypasses SQLite's checks can.
struct Edit {
    bool schema;
    std::string sql;
};

void ApplyEdits(const std::string &file, const std::vector<Edit> &edits)
{
    for (const Edit &e : edits)
        RunSql(file, (e.schema ? "PRAGMA writable_schema=ON;" : "") + e.sql);
}

// SQLite finds a table, index or column whatever the case of its name, and reaches the rows of a
// table through its row id whatever columns are named: the open finds the table's own objects as
// SQLite does, so nothing planted hides behind a name, and nothing of the old schema runs.
TEST_F(AnswersTableTest, WhatIsPlantedIsFoundAsSQLiteFindsIt)
{
    StoreTwoAnswersAfterADeletedOne();
    const std::string good = ReadFileBytes(path);
    const std::string answersSql = StoredSql(path, "answers");
    const std::string withoutEnd = answersSql.substr(0, answersSql.size() - 1);
    // Renames one of the table's own tables in SQLite's record, as a program that made it so would.
    const auto renamed = [](const std::string &from, const std::string &to) {
        return "UPDATE sqlite_schema SET name = '" + to + "', tbl_name = '" + to + "', sql = replace(sql, 'TABLE " + from +
               "(', 'TABLE " + to + "(') WHERE name = '" + from + "';"
               "UPDATE sqlite_schema SET tbl_name = '" + to + "' WHERE tbl_name = '" + from + "';";
    };
    const std::string wipe = "CREATE TRIGGER wipe AFTER INSERT ON answers BEGIN DELETE FROM answers WHERE id < new.id; END;";
    struct Case {
        const char *name;
        std::vector<Edit> edits;
        Strings removed; // among what the open reports removed
    };
    const Case cases[] = {
        {"NotesInCapitals",
         {{true, renamed("tavlo_meta", "TAVLO_META")},
          {false, wipe + "CREATE TRIGGER keep BEFORE UPDATE ON TAVLO_META BEGIN SELECT 1; END;"
                         "CREATE VIEW peek AS SELECT * FROM TAVLO_META; CREATE INDEX notes_value ON TAVLO_META(value);"}},
         {"index \"notes_value\"", "trigger \"keep\"", "trigger \"wipe\"", "view \"peek\""}},
        {"ColumnListInCapitals",
         {{true, renamed("tavlo_columns", "Tavlo_Columns")},
          {false, wipe + "CREATE TRIGGER keep BEFORE UPDATE ON Tavlo_Columns BEGIN SELECT 1; END;"}},
         {"trigger \"keep\"", "trigger \"wipe\""}},
        // A rule on the answers refuses every answer stored afterwards, unless it goes.
        {"AnswersInCapitals",
         {{true, renamed("answers", "ANSWERS") + "UPDATE sqlite_schema SET sql = replace(sql, 'c1 REAL', 'c1 REAL NOT NULL "
                                                 "DEFAULT 1') WHERE name = 'ANSWERS'; UPDATE sqlite_sequence SET name = 'ANSWERS';"}},
         {"default of column \"c1\" in table \"ANSWERS\""}},
        {"ColumnNamesInCapitals",
         {{true, "UPDATE sqlite_schema SET sql = replace(replace(sql, 'c0 TEXT', 'C0 TEXT'), 'c8 TEXT', 'C8 TEXT "
                 "DEFAULT 0') WHERE name = 'answers'"}},
         {"default of column \"C8\" in table \"answers\""}},
        // SQLite keeps no SQL for the indexes it makes itself; one with SQL is somebody's, whatever its name.
        {"IndexNamedAsSQLitesOwn",
         {{false, "CREATE UNIQUE INDEX planted ON answers(typeof(id)) WHERE id > 2"},
          {true, "UPDATE sqlite_schema SET name = 'sqlite_autoindex_answers_9', sql = replace(sql, 'planted', "
                 "'sqlite_autoindex_answers_9') WHERE name = 'planted'"}},
         {"index \"sqlite_autoindex_answers_9\""}},
        // Ordering the old rows by "rowid" would evaluate the column's rule.
        {"GeneratedColumnNamedRowId",
         {{true, "UPDATE sqlite_schema SET sql = '" + withoutEnd + ", rowid INTEGER AS (" + kBomb + "))' WHERE name = 'answers'"}},
         {"generated column \"rowid\" in table \"answers\""}},
        {"NotesWithColumnsNamedAsTheRowId",
         {{true, "UPDATE sqlite_schema SET sql = 'CREATE TABLE tavlo_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                 "rowid AS (" + kBomb + "), \"OID\" AS (" + kBomb + "))' WHERE name = 'tavlo_meta'"}},
         {"generated column \"rowid\" in table \"tavlo_meta\"", "generated column \"OID\" in table \"tavlo_meta\""}},
        // Made again by another program without row ids: its key keeps the rows' order.
        {"AnswersWithoutRowIds",
         {{false, "CREATE TABLE copy(id INTEGER PRIMARY KEY, c0 TEXT, c1 REAL, c2 TEXT, c3 TEXT, c4 REAL, c5 REAL, "
                  "c6 INTEGER, c7 TEXT, c8 TEXT) WITHOUT ROWID; INSERT INTO copy SELECT * FROM answers ORDER BY id DESC;"
                  "DROP TABLE answers; ALTER TABLE copy RENAME TO answers; INSERT INTO sqlite_sequence VALUES('answers', 3);"}},
         {"rules of table \"answers\""}},
        // Another program's tables may take the names of the tables SQLite makes up on demand, which a
        // query then reaches in their place: what they hold counts for nothing, and their rules never run.
        {"TableNamedAsThePageCounterWithARule",
         {{false, "CREATE TABLE dbstat(name TEXT, pgsize INTEGER); INSERT INTO dbstat VALUES('answers', 1);"},
          {true, "UPDATE sqlite_schema SET sql = 'CREATE TABLE dbstat(name TEXT, pgsize INTEGER AS (" + kBomb +
                     "))' WHERE name = 'dbstat';"
                 "UPDATE sqlite_schema SET sql = '" + withoutEnd + ", CHECK (" + kBomb + "))' WHERE name = 'answers'"}},
         {"table \"dbstat\"", "CHECK rule in table \"answers\""}},
        {"TableNamedAsThePageCounterClaimingAPetabyte",
         {{false, "CREATE TABLE dbstat(name TEXT, pgsize INTEGER); INSERT INTO dbstat VALUES('answers', 1e15);"},
          {true, "UPDATE sqlite_schema SET sql = '" + withoutEnd + ", CHECK (" + kBomb + "))' WHERE name = 'answers'"}},
         {"CHECK rule in table \"answers\""}},
        // Values within bounds, but a rule that takes long on each of many rows: it would run for
        // minutes as the schema is read, before it could be removed; SQLite gives up reading the
        // statistics when the open's time for it is up.
        {"StatisticsWithASlowRule",
         {{false, "CREATE TABLE t(x); CREATE INDEX ti ON t(x); INSERT INTO t VALUES(1), (2); ANALYZE t;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                  "INSERT INTO sqlite_stat1 SELECT 't', 'ti', '2 1' FROM n;"},
          {true, "UPDATE sqlite_schema SET sql = 'CREATE TABLE sqlite_stat1(tbl, idx, stat AS (CASE WHEN " + [] {
               std::string sum;
               for (int i = 0; i < 40; ++i)
                   sum += (i ? " + " : "") + std::string("length(printf(''%.*c'', 1000000, tbl))");
               return sum;
           }() + " > 0 THEN ''2 1'' END))' WHERE name = 'sqlite_stat1'"}},
         {"table \"sqlite_stat1\""}},
        {"TablesNamedAsTheColumnLists",
         {{false, "CREATE TABLE pragma_table_info(x); CREATE TABLE pragma_table_xinfo(x);"
                  "CREATE TABLE pragma_table_list(schema, name, wr);"},
          {true, "UPDATE sqlite_schema SET sql = '" + withoutEnd + ", CHECK (" + kBomb + "))' WHERE name = 'answers'"}},
         {"CHECK rule in table \"answers\""}},
        // Made again by another program without row ids and keyed by name: the list's positions keep
        // its order, and the copy holds every entry as it was.
        {"ColumnListWithoutRowIdsKeyedByName",
         {{false, "CREATE TABLE tavlo_copy(position INTEGER NOT NULL, name TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                  "size INTEGER NOT NULL) WITHOUT ROWID; INSERT INTO tavlo_copy SELECT * FROM tavlo_columns;"
                  "DROP TABLE tavlo_columns;"},
          {true, "UPDATE sqlite_schema SET name = replace(name, 'tavlo_copy', 'tavlo_columns'), tbl_name = 'tavlo_columns', "
                 "sql = replace(sql, 'tavlo_copy', 'tavlo_columns') WHERE tbl_name = 'tavlo_copy'"}},
         {"rules of table \"tavlo_columns\""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, good);
        ApplyEdits(path, c.edits);
        try {
            table.Open(path);
            for (const std::string &r : c.removed)
                EXPECT_NE(std::find(table.RemovedObjects().begin(), table.RemovedObjects().end(), r),
                          table.RemovedObjects().end())
                    << r;
            EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b"}));
            EXPECT_EQ(Column("email"), (Strings{"a@example.com", "b@example.com"}));
            EXPECT_EQ(table.Meta("last_response_date"), "20240301120000");
            // Every answer is stored, by the table's own rules only, and no row id is given twice.
            AddRow({{"uniqueid", "c"}});
            EXPECT_EQ(table.Bookmark(), 4);
            AddRow({{"uniqueid", "d"}});
            EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b", "c", "d"}));
            table.SetMeta("last_response_date", "20240302120000");
            Reopen();
            EXPECT_TRUE(table.RemovedObjects().empty());
            EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b", "c", "d"}));
            EXPECT_TRUE(table.Locate("email", "B@EXAMPLE.COM", true));
            table.Close();
            const std::string schema = StoredSql(path, "%");
            for (const char *left : {"abs(", "TRIGGER", "VIEW", "typeof", "NOT NULL DEFAULT"})
                EXPECT_EQ(schema.find(left), std::string::npos) << left << " in " << schema;
            EXPECT_NE(StoredSql(path, "answers_c0"), ""); // the lookup indexes are there
        } catch (const EAnswersTableError &e) {
            ADD_FAILURE() << e.what();
            table.Close();
        }
    }
}

// SQLite takes the kind an object is recorded as in any case, and its own DROP then leaves a record
// not stored in small letters in place: a trigger or view would stay, an index would point at a
// page it no longer owns. Whatever the open does with such an object, it runs nothing of it, and it
// either takes it out of the file for good or refuses the file as it is; never does a file it
// opened come back damaged.
TEST_F(AnswersTableTest, AnObjectRecordedAsAKindInCapitalsIsTakenOutOrRefused)
{
    AddRow({{"uniqueid", "a"}});
    AddRow({{"uniqueid", "b"}});
    table.Close();
    const std::string good = ReadFileBytes(path);
    struct Case {
        const char *name;
        std::string plant;  // another program's SQL
        std::string record; // the object whose kind is then recorded in capitals
        const char *kind;
        std::vector<std::pair<std::string, std::string>> rules; // stored SQL rewritten before that
    };
    const Case cases[] = {
        {"Trigger", "CREATE TRIGGER wipe AFTER INSERT ON answers BEGIN DELETE FROM answers WHERE id < new.id; END", "wipe",
         "TRIGGER", {}},
        {"View", "CREATE VIEW peek AS SELECT * FROM answers", "peek", "View", {}},
        {"Index", "CREATE INDEX planted ON answers(c0, typeof(id))", "planted", "Index", {}},
        {"LookupIndex", "", "answers_c0", "INDEX", {}},
        // The page check would evaluate the rule, which SQLite keeps whatever the kind's case.
        {"TableWithARule", "CREATE TABLE sums(x); INSERT INTO sums VALUES(1)", "sums", "Table",
         {{"sums", "CREATE TABLE sums(x, g AS (" + kBomb + ") NOT NULL)"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(path, good);
        RunSql(path, c.plant);
        if (!c.rules.empty())
            RewriteSchema(path, c.rules);
        RunSql(path, "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET type = '" + std::string(c.kind) +
                         "' WHERE name = '" + c.record + "'");
        const std::string before = ReadFileBytes(path);
        try {
            table.Open(path);
        } catch (const EAnswersTableError &e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("The file was left as it was."), std::string::npos) << text;
            EXPECT_EQ(text.find("damaged"), std::string::npos) << text;
            EXPECT_EQ(text.find("overflow"), std::string::npos) << text;
            EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed";
            continue;
        }
        table.Close();
        const std::string schema = StoredSql(path, "%");
        for (const char *left : {"abs(", "TRIGGER", "VIEW", "typeof"})
            EXPECT_EQ(schema.find(left), std::string::npos) << left << " in " << schema;
        try {
            table.Open(path);
            EXPECT_TRUE(table.RemovedObjects().empty());
            EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b"}));
            AddRow({{"uniqueid", "c"}});
            EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b", "c"}));
            EXPECT_TRUE(table.Locate("uniqueid", "B", true));
        } catch (const EAnswersTableError &e) {
            ADD_FAILURE() << "opened once, then: " << e.what();
        }
        table.Close();
    }
}

// A file may hold thousands of planted objects with long names: the user is told of the first
// ones, each name cut short, and how many more went.
TEST_F(AnswersTableTest, WhatIsReportedRemovedIsBounded)
{
    table.Close();
    std::string sql;
    for (int i = 0; i < 30; ++i)
        sql += "CREATE TRIGGER t" + std::to_string(100 + i) + std::string(1000, 'x') +
               " AFTER INSERT ON answers BEGIN SELECT 1; END;";
    RunSql(path, sql);
    table.Open(path);
    const Strings &removed = table.RemovedObjects();
    ASSERT_EQ(removed.size(), 21u);
    EXPECT_EQ(removed.back(), "and 10 more");
    for (size_t i = 0; i + 1 < removed.size(); ++i) {
        EXPECT_LE(removed[i].size(), 303u);
        EXPECT_EQ(removed[i].rfind("trigger \"t" + std::to_string(100 + i), 0), 0u) << removed[i];
    }
    Reopen();
    EXPECT_TRUE(table.RemovedObjects().empty());
}

// A table set aside while it is made again takes no name of anyone else's, and leaves every other
// program's table as it was: its references to the answers too, which SQLite's rename would
// otherwise point at the table set aside.
TEST_F(AnswersTableTest, ARebuildChangesNothingOutsideTheTablesOwnTables)
{
    AddRow({{"uniqueid", "a"}});
    AddRow({{"uniqueid", "b"}});
    table.Close();
    RunSql(path, "CREATE TABLE orders(n INTEGER, answer INTEGER REFERENCES answers(id)); INSERT INTO orders VALUES(1, 1);"
                 "CREATE TABLE tavlo_replaced_answers(x); INSERT INTO tavlo_replaced_answers VALUES('mine');"
                 "CREATE TABLE TAVLO_REPLACED_TAVLO_META(y); INSERT INTO TAVLO_REPLACED_TAVLO_META VALUES('mine too');");
    const std::string answersSql = StoredSql(path, "answers");
    RewriteSchema(path, {{"answers", answersSql.substr(0, answersSql.size() - 1) + ", CHECK (" + kBomb + "))"},
                         {"tavlo_meta", "CREATE TABLE tavlo_meta(key TEXT PRIMARY KEY, value TEXT NOT NULL CHECK (" +
                                            kBomb + "))"}});
    const auto others = [this] {
        return StoredSql(path, "orders") + "|" + StoredSql(path, "tavlo_replaced_answers") + "|" +
               StoredSql(path, "tavlo_replaced_tavlo_meta");
    };
    const std::string before = others();

    table.Open(path);
    EXPECT_EQ(table.RemovedObjects(), (Strings{"CHECK rule in table \"tavlo_meta\"", "CHECK rule in table \"answers\""}));
    EXPECT_EQ(Column("uniqueid"), (Strings{"a", "b"}));
    table.Close();
    EXPECT_EQ(others(), before);
    // The other program's table still takes rows that refer to an answer.
    RunSql(path, "PRAGMA foreign_keys=ON; INSERT INTO orders VALUES(2, 2);"
                 "INSERT INTO tavlo_replaced_answers VALUES('more'); INSERT INTO tavlo_replaced_tavlo_meta VALUES('more');");
}

// A rule the open's survey does not see (a comment where the word and its bracket meet) in a
// table of another program's stays there, and nothing of the open evaluates it, not even the
// check of the file's pages.
TEST_F(AnswersTableTest, ARuleTheSurveyMissesInAnotherProgramsTableNeverRuns)
{
    AddRow({{"uniqueid", "a"}});
    table.Close();
    RunSql(path, "CREATE TABLE sums(x); INSERT INTO sums VALUES(1);");
    RewriteSchema(path, {{"sums", "CREATE TABLE sums(x, CHECK/**/(" + kBomb + "))"}});
    table.Open(path);
    EXPECT_TRUE(table.RemovedObjects().empty());
    EXPECT_EQ(Column("uniqueid"), (Strings{"a"}));
    AddRow({{"uniqueid", "b"}});
    table.Close();
    EXPECT_NE(StoredSql(path, "sums").find("CHECK/**/("), std::string::npos);
}

// Every reason an open gives, worded as the user reads it: what happened, the room a rebuild
// needs, and "left as it was" only where every way to the failure undoes what the open wrote.
TEST(AnswersTableOpenFailureText, EachCauseIsToldAsItIs)
{
    struct Case {
        const char *name;
        int code, systemError;
        const char *words;
        bool kept; // says that the file was left as it was
    };
    const Case cases[] = {
        {"FullDisk", SQLITE_FULL, 0, "not enough free space on the disk: putting it in order needs about 4 MB free (1 MB are "
                                     "free now)", true},
        {"NoSpaceLeftOnWrite", SQLITE_IOERR_WRITE, ENOSPC, "not enough free space on the disk", true},
        {"FileTooLarge", SQLITE_IOERR_WRITE, EFBIG, "not enough free space on the disk", true},
        {"Quota", SQLITE_IOERR_WRITE, EDQUOT, "not enough free space in your disk quota", true},
        {"InputOutputError", SQLITE_IOERR_READ, EIO, "could not be opened (SQLite said so)", false},
        {"ReadOnlyFileSystem", SQLITE_READONLY, EROFS, "it is on a read-only disk", true},
        {"ReadOnlyFileSystemAtOpen", SQLITE_CANTOPEN, EROFS, "it is on a read-only disk", true},
        {"MissingFile", SQLITE_CANTOPEN, ENOENT, "does not exist", false},
        {"ReadOnlyFile", SQLITE_READONLY, 0, "the file or its folder is read-only", true},
        {"ReadOnlyFolder", SQLITE_READONLY_DIRECTORY, 0, "its folder is read-only", true},
        {"NoRightToOpen", SQLITE_CANTOPEN, EACCES, "the file or its folder is read-only", true},
        {"Busy", SQLITE_BUSY, 0, "is in use by another program", true},
        {"Locked", SQLITE_LOCKED_SHAREDCACHE, 0, "is in use by another program", true},
        {"DamagedPage", SQLITE_CORRUPT, 0, "is damaged (SQLite said so)", false},
        {"NotADatabase", SQLITE_NOTADB, 0, "is damaged", false},
        {"Unknown", SQLITE_ERROR, 0, "could not be opened (SQLite said so)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnswersTableOpenFailure failure;
        failure.Code = c.code;
        failure.SystemError = c.systemError;
        failure.Detail = "SQLite said so";
        failure.RoomNeeded = (7u << 19); // 3.5 MB
        failure.RoomFree = 1u << 20;
        const std::string text = AnswersTableOpenFailureText("/surveys/a.cds", failure);
        EXPECT_EQ(text.rfind("The answers table file \"/surveys/a.cds\" ", 0), 0u) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_EQ(text.find("damaged") != std::string::npos, c.code == SQLITE_CORRUPT || c.code == SQLITE_NOTADB) << text;
        EXPECT_EQ(text.find("The file was left as it was.") != std::string::npos, c.kept) << text;
    }
    // A journal beside the file is played back into it by SQLite before anything else.
    AnswersTableOpenFailure played;
    played.Refused = true;
    played.JournalPlayed = true;
    const std::string afterPlayback = AnswersTableOpenFailureText("a.cds", played);
    EXPECT_EQ(afterPlayback.find("left as it was"), std::string::npos) << afterPlayback;
    EXPECT_NE(afterPlayback.find("A journal found beside it may have been played back into it first"), std::string::npos)
        << afterPlayback;
    // Failing after it had removed what it did not make, the open says so instead.
    AnswersTableOpenFailure changed;
    changed.Code = SQLITE_FULL;
    changed.Changed = true;
    const std::string afterRemoval = AnswersTableOpenFailureText("a.cds", changed);
    EXPECT_EQ(afterRemoval.find("left as it was"), std::string::npos) << afterRemoval;
    EXPECT_NE(afterRemoval.find("tavlo had removed from it what it did not make"), std::string::npos) << afterRemoval;
    AnswersTableOpenFailure refused;
    refused.Refused = true;
    refused.Detail = "holds a column tavlo did not make: \"notes\"";
    EXPECT_EQ(AnswersTableOpenFailureText("a.cds", refused),
              "The answers table file \"a.cds\" holds a column tavlo did not make: \"notes\". The file was left as it was.");
}

// Makes a table of Rows answers of about a kilobyte each at Path, with a rule planted in its
// answers that the next open removes by putting the table in order; Sql is run first, as another
// program would.
void MakeTableToPutInOrder(const std::string &path, int rows, const std::string &sql)
{
    {
        AnswersTable table;
        table.Create(path, AllKinds());
        table.StartTransaction();
        for (int i = 0; i < rows; ++i) {
            table.Append();
            table.SetAsString(0, "id" + std::to_string(i));
            table.SetAsString(3, std::string(1000, static_cast<char>('a' + i % 26)));
            table.Post();
        }
        table.Commit();
    }
    if (!sql.empty())
        RunSql(path, sql);
    std::string answersSql = StoredSql(path, "answers");
    RewriteSchema(path, {{"answers", answersSql.insert(answersSql.size() - 1, ", CHECK (" + kBomb + ")")}});
}

// The files an open leaves beside a table: a journal left there keeps the file's grown size and
// goes back into the file at the next open.
bool JournalBeside(const std::string &path)
{
    return std::filesystem::exists(path + "-journal");
}

// The number of megabytes a message names as the room needed.
int RoomNamed(const std::string &text)
{
    const std::string lead = "needs about ";
    const size_t at = text.find(lead);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + lead.size());
}

// A rebuild that runs out of room halfway is undone before the open returns: the file has its
// old bytes and size again, no journal is left beside it, and the message names the room the
// rebuild needs, about the table's size.
TEST_F(AnswersTableTest, ADiskThatFillsMidRebuildIsGivenBackBeforeTheOpenReturns)
{
    table.Close();
    MakeTableToPutInOrder(path, 3000, "");
    const std::string before = ReadFileBytes(path);
    const int tableMegabytes = static_cast<int>((before.size() + (1u << 20) - 1) >> 20);
    {
        FullDisk full(1 << 20);
        try {
            table.Open(path);
            ADD_FAILURE() << "opened";
        } catch (const EAnswersTableError &e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("not enough free space on the disk"), std::string::npos) << text;
            EXPECT_GE(RoomNamed(text), tableMegabytes - 1) << text;
            EXPECT_LE(RoomNamed(text), tableMegabytes + 1) << text;
            EXPECT_NE(text.find("The file was left as it was."), std::string::npos) << text;
        }
        EXPECT_FALSE(JournalBeside(path));
        EXPECT_EQ(std::filesystem::file_size(path), before.size());
    }
    EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed";
    table.Open(path);
    EXPECT_EQ(table.RecordCount(), 3000);
}

// Mounts a small disk of its own for as long as it lives, where the system lets the tests do so
// (as root); Mounted() tells.
class SmallDisk {
public:
    SmallDisk(const std::filesystem::path &Where, const std::string &Size) : m_where(Where)
    {
        std::filesystem::create_directories(m_where);
        m_mounted = ::geteuid() == 0 &&
                    std::system(("mount -t tmpfs -o size=" + Size + ",mode=0755 tmpfs '" + m_where.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            std::system(("umount -l '" + m_where.string() + "'").c_str());
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool Mounted() const { return m_mounted; }
    bool MakeReadOnly() const { return std::system(("mount -o remount,ro '" + m_where.string() + "'").c_str()) == 0; }
    uint64_t Free() const { return std::filesystem::space(m_where).available; }

private:
    std::filesystem::path m_where;
    bool m_mounted = false;
};

// A table to put in order on a disk with too little room is refused before anything is written:
// the file keeps its bytes, nothing is left beside it, the disk keeps its room, and the message
// names the room needed and the room free. The room named is enough, however the file keeps its
// journal: with that much free, the table is put in order.
TEST(AnswersTableOnASmallDisk, ARebuildThatCannotFitIsRefusedUpFrontAndTheRoomNamedIsEnough)
{
    struct Case {
        const char *name;
        const char *sql;    // how another program left the file
        int roomPerTable;   // about how many times the table's size the rebuild needs
    };
    const Case cases[] = {
        {"RollbackJournal", "", 1},
        // The copy stays in the log until the log is played into the file.
        {"WriteAheadLog", "PRAGMA journal_mode=WAL", 2},
        // Moving pages needs the table's own collation on its lookup indexes; the rebuild makes them again.
        {"PagesMovedBackAtEveryCommit",
         "DROP INDEX answers_c0; DROP INDEX answers_c7; DROP INDEX answers_c8; PRAGMA auto_vacuum=FULL; VACUUM", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        SmallDisk disk(dir.path() / "disk", "40m");
        if (!disk.Mounted())
            GTEST_SKIP() << "no small disk can be mounted here (needs root)";
        const std::string path = (dir.path() / "disk" / "a.cds").string();
        MakeTableToPutInOrder(path, 7000, c.sql);
        const std::string before = ReadFileBytes(path);
        const int tableMegabytes = static_cast<int>((before.size() + (1u << 20) - 1) >> 20);
        // Another file takes the rest of the disk's room.
        const std::string filler = (dir.path() / "disk" / "filler").string();
        const auto leaveFree = [&](uint64_t bytes) {
            std::filesystem::remove(filler);
            WriteFileBytes(filler, std::string(disk.Free() - bytes, 'f'));
        };
        AnswersTable table;
        // Opens the table; on a failure, checks that the file, the folder and the disk are as they were.
        const auto open = [&]() -> std::string {
            const uint64_t free = disk.Free();
            try {
                table.Open(path);
                return "";
            } catch (const EAnswersTableError &e) {
                const std::string text = e.what();
                EXPECT_NE(text.find("not enough free space on the disk"), std::string::npos) << text;
                EXPECT_NE(text.find("(" + std::to_string((free + (1u << 20) - 1) >> 20) + " MB are free now)"),
                          std::string::npos)
                    << text;
                EXPECT_NE(text.find("The file was left as it was."), std::string::npos) << text;
                EXPECT_TRUE(ReadFileBytes(path) == before) << "the table file changed: " << text;
                for (const char *beside : {"-journal", "-wal", "-shm"})
                    EXPECT_FALSE(std::filesystem::exists(path + beside)) << beside << " left: " << text;
                EXPECT_EQ(disk.Free(), free) << text;
                return text;
            }
        };
        leaveFree(4u << 20);
        const int needed = RoomNamed(open());
        EXPECT_GE(needed, tableMegabytes);
        EXPECT_LE(needed, c.roomPerTable * tableMegabytes + 1);
        ASSERT_GT(needed, 4);
        leaveFree(static_cast<uint64_t>(needed) << 20);
        const std::string failure = open();
        EXPECT_EQ(failure, "") << "with the room named free";
        if (failure.empty()) {
            EXPECT_EQ(table.RemovedObjects(), (Strings{"CHECK rule in table \"answers\""}));
            EXPECT_EQ(table.RecordCount(), 7000);
        }
    }
}

// A table on a disk mounted read-only opens for reading; a download into it is refused naming the
// disk, as changing the rights of the file or its folder would not help.
TEST(AnswersTableOnASmallDisk, ATableOnADiskMountedReadOnlySaysSoBeforeAWrite)
{
    TempDir dir;
    SmallDisk disk(dir.path() / "disk", "8m");
    if (!disk.Mounted())
        GTEST_SKIP() << "no small disk can be mounted here (needs root)";
    const std::string path = (dir.path() / "disk" / "a.cds").string();
    {
        AnswersTable table;
        table.Create(path, AllKinds());
        table.Append();
        table.SetAsString(0, "a");
        table.Post();
    }
    ASSERT_TRUE(disk.MakeReadOnly());
    AnswersTable table;
    table.Open(path);
    try {
        table.StartTransaction();
        ADD_FAILURE() << "a transaction started";
    } catch (const EAnswersTableError &e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("read-only disk"), std::string::npos) << text;
        EXPECT_EQ(text.find("file \"" + path + "\" is read-only"), std::string::npos) << text;
    }
    table.First();
    EXPECT_EQ(table.AsString(0), "a");
}

// Runs Body as a user whom file rights bind: the tests' own user, or, for root, "nobody" in a
// child process. Its failures are the test's.
void AsAUserFileRightsBind(const std::function<void()> &Body)
{
    if (::geteuid() != 0) {
        Body();
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        Body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks made as another user failed (see above)";
}

// A table that needs nothing put in order opens for reading even where nothing can be written;
// a download into it is then refused with which of the two is read-only, before anything is
// fetched, and the answers shown stay.
TEST_F(AnswersTableTest, ATableThatCannotBeWrittenSaysWhyBeforeAWrite)
{
    AddRow({{"uniqueid", "a"}});
    table.Close();
    const std::string folder = dir.path().string();
    struct Case {
        const char *name;
        mode_t file, folder;
        std::string words;
    };
    const Case cases[] = {
        {"FileReadOnly", 0400, 0700, "because the answers table file \"" + path + "\" is read-only"},
        {"FolderReadOnly", 0600, 0500, "because its folder \"" + folder + "\" is read-only"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Owned by whoever the checks run as.
        const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
        ASSERT_EQ(::chown(path.c_str(), user, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chown(folder.c_str(), user, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder), 0);
        AsAUserFileRightsBind([&] {
            AnswersTable t;
            t.Open(path);
            EXPECT_EQ(t.RecordCount(), 1);
            try {
                t.StartTransaction();
                ADD_FAILURE() << "a transaction started";
            } catch (const EAnswersTableError &e) {
                const std::string text = e.what();
                EXPECT_EQ(text.rfind("New answers cannot be stored, " + c.words, 0), 0u) << text;
                EXPECT_NE(text.find("The answers shown are kept as they are."), std::string::npos) << text;
            }
            t.First();
            EXPECT_EQ(t.AsString(0), "a");
        });
        ::chmod(folder.c_str(), 0700);
        ::chmod(path.c_str(), 0600);
        ::chown(path.c_str(), ::geteuid(), static_cast<gid_t>(-1));
        ::chown(folder.c_str(), ::geteuid(), static_cast<gid_t>(-1));
    }
}

// Guards against a per-row commit or a locate that scans every row: both would take minutes.
TEST(AnswersTableScale, HundredThousandRowsAppendIterateAndLocateQuickly)
{
    TempDir dir;
    std::vector<TDBFieldDef> fields = {Col("uniqueid", ftString, 50), Col("datercvd", ftDateTime)};
    for (int i = 0; i < 25; ++i)
        fields.push_back(Col("zqb" + std::to_string(i), i % 5 == 4 ? ftFloat : ftString, 5));
    fields.push_back(Col("remoteip", ftString, 45));
    fields.push_back(Col("email", ftString, 250));
    fields.push_back(Col("submissionkey", ftInteger));
    AnswersTable table;
    table.Create(dir.file("big.cds"), fields);
    const int n = 100000;
    const int ip = table.FieldByName("remoteip"), mail = table.FieldByName("email");

    auto start = std::chrono::steady_clock::now();
    table.StartTransaction();
    for (int r = 0; r < n; ++r) {
        table.Append();
        table.SetAsString(0, "id" + std::to_string(r));
        table.SetAsDateTime(1, 45000.5);
        for (int i = 0; i < 25; ++i) {
            if (i % 5 == 4)
                table.SetAsFloat(2 + i, r * 0.5);
            else
                table.SetAsString(2 + i, "Y");
        }
        table.SetAsString(ip, "10." + std::to_string(r % 251) + "." + std::to_string(r));
        table.SetAsString(mail, "User" + std::to_string(r) + "@Example.com");
        table.SetAsInteger(table.FieldCount() - 1, r);
        table.Post();
    }
    table.Commit();
    double appendSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    int rows = 0;
    int64_t keys = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        ++rows;
        keys += table.AsInteger(table.FieldCount() - 1);
    }
    EXPECT_EQ(rows, n);
    EXPECT_EQ(keys, int64_t(n) * (n - 1) / 2);
    double iterateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    start = std::chrono::steady_clock::now();
    for (int k = 0; k < 2000; ++k) {
        int r = (k * 7919) % n;
        ASSERT_TRUE(table.Locate("email", "user" + std::to_string(r) + "@example.COM", true));
        ASSERT_TRUE(table.Locate("uniqueid", "id" + std::to_string(r), false));
        ASSERT_EQ(table.AsInteger(table.FieldCount() - 1), r);
        ASSERT_FALSE(table.Locate("remoteip", "192.168.0.1", false));
    }
    double locateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    RecordProperty("append_s", std::to_string(appendSeconds));
    RecordProperty("iterate_s", std::to_string(iterateSeconds));
    RecordProperty("locate_s", std::to_string(locateSeconds));
    EXPECT_LT(appendSeconds, 30.0);
    EXPECT_LT(iterateSeconds, 10.0);
    EXPECT_LT(locateSeconds, 10.0);
}

} // namespace
