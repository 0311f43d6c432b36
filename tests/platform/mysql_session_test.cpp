// What every MariaDB session is set to after connecting: its sql_mode keeps only the server's
// modes that change nothing a statement stores or reads, and the reading modes as the handle's
// reading says; a session whose character sets are not all utf8mb4 is refused by name.
#include <gtest/gtest.h>

#include "platform/sqldb/internal/mysql_session_charset.h"
#include "platform/sqldb/internal/mysql_sql_mode.h"

namespace platform::sqldb::internal {
namespace {

TEST(MysqlSessionMode, KeepsOnlyTheAllowedModesAndTheReadingItIsTold) {
  const SessionReading plain;
  const SessionReading both{true, true};
  struct Case {
    const char* server;
    SessionReading reading;
    const char* session;
  } cases[] = {
      // MariaDB 10.11's default: STRICT_ALL_TABLES joins it.
      {"STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION", plain,
       "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION"},
      {"", plain, "STRICT_ALL_TABLES"},
      // Modes that change what is stored or read, and any name the list does not know, go.
      {"EMPTY_STRING_IS_NULL,PAD_CHAR_TO_FULL_LENGTH,PIPES_AS_CONCAT,TIME_ROUND_FRACTIONAL,HIGH_NOT_PRECEDENCE,"
       "SIMULTANEOUS_ASSIGNMENT,NO_UNSIGNED_SUBTRACTION,REAL_AS_FLOAT,IGNORE_SPACE,ALLOW_INVALID_DATES,"
       "NO_FIELD_OPTIONS,ORACLE,ANSI,TRADITIONAL,SOME_FUTURE_MODE",
       plain, "STRICT_ALL_TABLES"},
      {"STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE,ONLY_FULL_GROUP_BY,NO_AUTO_VALUE_ON_ZERO", plain,
       "ONLY_FULL_GROUP_BY,NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ZERO_IN_DATE,NO_ZERO_DATE"},
      // The reading modes follow the reading, whatever the server has.
      {"NO_BACKSLASH_ESCAPES,ANSI_QUOTES", plain, "STRICT_ALL_TABLES"},
      {"NO_BACKSLASH_ESCAPES,ANSI_QUOTES", both, "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES"},
      {"ansi_quotes,strict_all_tables", SessionReading{false, true}, "ANSI_QUOTES,STRICT_ALL_TABLES"},
      {"", SessionReading{true, false}, "NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES"},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionSqlMode(c.server, c.reading), c.session) << c.server;
  // A server already set so needs no statement: the text is the same.
  const char* kept = "ANSI_QUOTES,NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES";
  EXPECT_EQ(SessionSqlMode(kept, ServerReading(kept)), kept);
  EXPECT_EQ(ServerReading("REAL_AS_FLOAT,ANSI_QUOTES,IGNORE_SPACE,ANSI"), (SessionReading{false, true}));
  EXPECT_EQ(ServerReading("no_backslash_escapes"), (SessionReading{true, false}));
  EXPECT_EQ(SetSessionSqlModeStatement("STRICT_ALL_TABLES"), "SET SESSION sql_mode='STRICT_ALL_TABLES'");
  EXPECT_EQ(SetSessionSqlModeStatement("A' OR '1"), "");
}

TEST(MysqlSessionCharset, ASessionNotAllUtf8mb4IsRefusedNamingTheSetItGot) {
  EXPECT_TRUE(SessionCharsetRefusal("d", {"utf8mb4", "utf8mb4", "utf8mb4"}).Ok());
  EXPECT_TRUE(SessionCharsetRefusal("d", {"UTF8MB4", "utf8mb4", "utf8mb4"}).Ok());
  EXPECT_TRUE(SessionCharsetRefusal("mgbk", {"gbk", "gbk", "gbk"}).Is(os::ErrorKind::kRefused));
  EXPECT_EQ(SessionCharsetRefusal("mgbk", {"gbk", "gbk", "gbk"}).Text(),
            "Error: data source [mgbk]: the session's character set is gbk, not utf8mb4 (character_set_client=gbk, "
            "character_set_connection=gbk, character_set_results=gbk)");
  EXPECT_EQ(SessionCharsetRefusal("d", {"utf8mb4", "utf8mb4", std::nullopt}).Text(),
            "Error: data source [d]: the session's character set is NULL, not utf8mb4 (character_set_client=utf8mb4, "
            "character_set_connection=utf8mb4, character_set_results=NULL)");
  // utf8 (utf8mb3) cannot hold every character; no source: no name.
  EXPECT_EQ(SessionCharsetRefusal("", {"utf8mb4", "utf8mb3", "utf8mb4"}).Text(),
            "Error: the session's character set is utf8mb3, not utf8mb4 (character_set_client=utf8mb4, "
            "character_set_connection=utf8mb3, character_set_results=utf8mb4)");
}

}  // namespace
}  // namespace platform::sqldb::internal
