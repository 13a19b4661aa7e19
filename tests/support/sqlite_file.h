#pragma once
// Changes an answers table's file as another SQLite program would, behind the table's back.

#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

// Runs `sql` on the SQLite file at `file`; a failure fails the test, naming SQLite's message.
inline void RunSql(const std::string &file, const std::string &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}
