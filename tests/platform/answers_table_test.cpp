#include "platform/answers_table.h"

#include "tests/support/field_defs.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
        {"empty.cds", std::string(), "damaged"},
        {"truncated.cds", good.substr(0, 1024), "damaged"},
        {"scrambled.cds", scrambled, "damaged"},
        {"foreign.cds", "", "damaged"},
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
    AddRow({{"uniqueid", "a"}, {"email", "a@example.com"}});
    AddRow({{"uniqueid", "b"}, {"email", "b@example.com"}});
    AddRow({{"uniqueid", "gone"}});
    table.Delete(); // the row id 3 is never given out again
    table.SetMeta("last_response_date", "20240301120000");
    table.Close();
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

// Opening fails with these words in its message, and the file is as it was, byte for byte.
void ExpectRefusedAsItIs(AnswersTable &table, const std::string &path, const std::string &words)
{
    const std::string before = ReadFileBytes(path);
    try {
        table.Open(path);
        ADD_FAILURE() << "opened";
    } catch (const EAnswersTableError &e) {
        EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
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
        const char *words;
    };
    const Case cases[] = {
        {"ListLostRows", "DELETE FROM tavlo_columns WHERE position >= 3", {}, "does not match the stored rows"},
        {"ListLostRowsBesideATrigger",
         "DELETE FROM tavlo_columns WHERE position >= 3;"
         "CREATE TRIGGER wipe AFTER INSERT ON answers BEGIN DELETE FROM answers; END;",
         {},
         "does not match the stored rows"},
        {"ListWithARuleLostRows",
         "DELETE FROM tavlo_columns WHERE position >= 3",
         {{"tavlo_columns", "CREATE TABLE tavlo_columns(position INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT "
                            "NOT NULL, size INTEGER NOT NULL, CHECK (" + kBomb + "))"}},
         "does not match the stored rows"},
        {"PlainColumnAdded", "ALTER TABLE answers ADD COLUMN notes TEXT; UPDATE answers SET notes = 'call back' WHERE id = 1",
         {}, "does not match the stored rows"},
        {"ColumnWithARuleAdded", "ALTER TABLE answers ADD COLUMN notes TEXT; UPDATE answers SET notes = 'call back'",
         {{"answers", answersColumns + ", notes TEXT, CHECK (" + kBomb + "))"}},
         "does not match the stored rows"},
        {"ListNamesAColumnTheTableLacks", "INSERT INTO tavlo_columns VALUES(9, 'extra', 'text', 5)", {},
         "does not match the stored rows"},
        {"ColumnAddedToTheNotes", "ALTER TABLE tavlo_meta ADD COLUMN why TEXT DEFAULT 'mine'", {}, "did not make"},
        {"ColumnAddedToTheList", "ALTER TABLE tavlo_columns ADD COLUMN why TEXT DEFAULT 'mine'", {}, "did not make"},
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

TEST_F(AnswersTableTest, ARebuildThatWouldChangeAValueIsUndone)
{
    AddRow({{"uniqueid", "a"}, {"submissionkey", "7"}});
    table.Close();
    // Stored by another program while the column had no type, a text stays a text; the table's
    // own column would turn it into a number.
    std::string answersSql = StoredSql(path, "answers");
    const size_t at = answersSql.find("c6 INTEGER");
    ASSERT_NE(at, std::string::npos) << answersSql;
    RewriteSchema(path, {{"answers", answersSql.replace(at, 10, "c6")}});
    RunSql(path, "UPDATE answers SET c6 = '0012' WHERE id = 1");
    ExpectRefusedAsItIs(table, path, "would not hold what it holds now");
}

// Stands in for a full disk while it lives: every write SQLite makes that would make a file
// larger fails as it does when the disk is full (a file-size limit fails otherwise).
class FullDisk {
public:
    FullDisk()
    {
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
            if (real(f)->pMethods->xFileSize(real(f), &size) != SQLITE_OK || at + n > size)
                return SQLITE_FULL;
            return real(f)->pMethods->xWrite(real(f), b, n, at);
        };
        s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 s) { return real(f)->pMethods->xTruncate(real(f), s); };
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
