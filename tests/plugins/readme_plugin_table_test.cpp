// The operator's guide keeps up with the registry: README.md's plug-in table ("## Plug-in types")
// names every type that the life-cycle table and the registry know, names no type that does not
// exist, and gives each row its description, settings and an example configuration that parses;
// its safety rules name the types declared for the outside doors, and its faces table names the
// faces each type's object has.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/registry/create_factory.h"
#include "foundation/text/strings.h"
#include "http/http_faces.h"
#include "plugin_fixture.h"
#include "type_table.h"
#include "wrapper/super_value.h"

namespace plugtest {
namespace {

constexpr std::string_view kSection = "## Plug-in types";

struct Row {
  int line = 0;
  std::vector<std::string> cells;  // trimmed, without the outer bars
};

// The texts between backquotes, in order.
std::vector<std::string> CodeSpans(const std::string& cell) {
  std::vector<std::string> spans;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return spans;
}

// The body rows of the first table after the heading line (its header and rule skipped).
std::vector<Row> TableRows(std::string_view heading = kSection) {
  std::ifstream in(PLGHOST_README);
  EXPECT_TRUE(in) << "cannot read " << PLGHOST_README;
  std::vector<Row> rows;
  bool found = false;
  int tableLine = 0;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (!found) {
      found = line == heading;
      continue;
    }
    if (line.rfind('|', 0) != 0) {
      if (tableLine > 0) break;  // the table has ended
      continue;
    }
    if (++tableLine <= 2) continue;
    Row row{n, {}};
    std::stringstream cells(line.substr(1));
    for (std::string cell; std::getline(cells, cell, '|');) row.cells.emplace_back(utils::Trim(cell, " "));
    rows.push_back(std::move(row));
  }
  EXPECT_TRUE(found) << "README.md has no heading \"" << heading << "\"";
  return rows;
}

// Type name -> the README line of its row.
std::map<std::string, int> DescribedTypes() {
  std::map<std::string, int> types;
  for (const Row& row : TableRows()) {
    if (row.cells.empty()) continue;
    for (const std::string& type : CodeSpans(row.cells[0])) {
      const auto [it, fresh] = types.emplace(type, row.line);
      EXPECT_TRUE(fresh) << type << " has a row on README.md lines " << it->second << " and " << row.line;
    }
  }
  return types;
}

std::vector<std::string> RegisteredTypes() {
  InitModules();
  std::vector<std::string> names;
  for (const std::string& name : utils::DefaultCreateFactory().Names()) {
    if (name.rfind("test.", 0) != 0) names.push_back(name);  // the fixtures' own types
  }
  return names;
}

TEST(PluginGuide, TheTableDescribesEveryTypeTheHostKnows) {
  const std::map<std::string, int> described = DescribedTypes();
  ASSERT_FALSE(described.empty());
  for (const auto& [type, conf] : TypeTable()) {
    EXPECT_EQ(described.count(type), 1u) << type << " (life-cycle table) is missing from README.md's plug-in table";
  }
  for (const std::string& type : RegisteredTypes()) {
    EXPECT_EQ(described.count(type), 1u) << type << " (registry) is missing from README.md's plug-in table";
  }
}

TEST(PluginGuide, TheTableNamesNoTypeTheHostLacks) {
  const std::vector<std::string> registered = RegisteredTypes();
  for (const auto& [type, line] : DescribedTypes()) {
    EXPECT_NE(std::find(registered.begin(), registered.end(), type), registered.end())
        << "README.md line " << line << " describes " << type << ", which no module registers";
  }
}

// Four cells each (a stray "|" breaks the table for a reader too), none empty, and an example
// that is one JSON object as an item's "conf" would hold.
TEST(PluginGuide, EveryRowHasItsSettingsAndAnExampleThatParses) {
  const std::vector<Row> rows = TableRows();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE("README.md line " + std::to_string(row.line));
    ASSERT_EQ(row.cells.size(), 4u) << "type | what it does | settings | example";
    for (const std::string& cell : row.cells) EXPECT_FALSE(cell.empty());
    EXPECT_FALSE(CodeSpans(row.cells[0]).empty()) << "no `type` in the first cell";
    const std::vector<std::string> example = CodeSpans(row.cells[3]);
    ASSERT_EQ(example.size(), 1u) << "the example is one `...` span";
    auto [conf, err] = wrapper::NewSVFromBuf(example[0]);
    EXPECT_TRUE(err.Ok()) << example[0] << ": " << err.Text();
    EXPECT_TRUE(conf.IsObject()) << example[0];
  }
}

// The types that README.md's safety rules name for the outside doors: the bullet that begins with
// the marker (the ".v0" twins go unnamed).
std::set<std::string> OutsideDoorTypesNamed() {
  std::ifstream in(PLGHOST_README);
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const std::string marker = "- A plug-in type is the operator's";
  const size_t begin = readme.find(marker);
  EXPECT_NE(begin, std::string::npos) << "README.md has no bullet \"" << marker << "\"";
  if (begin == std::string::npos) return {};
  const std::vector<std::string> spans =
      CodeSpans(readme.substr(begin, readme.find("\n- ", begin + 1) - begin));
  return {spans.begin(), spans.end()};
}

TEST(PluginGuide, TheSafetyRulesNameTheTypesDeclaredForTheOutsideDoors) {
  std::set<std::string> declared;
  for (const std::string& type : RegisteredTypes()) {
    const auto declaration = utils::DefaultCreateFactory().Declaration(type);
    if (declaration != nullptr && declaration->outside_doors && !type.ends_with(".v0")) declared.insert(type);
  }
  EXPECT_EQ(OutsideDoorTypesNamed(), declared);
}

// The faces table ("### Status and do faces"): its first cell names the face ("status: ...",
// "do: ...", "index: ...", "none"), its second the types that have it. Each type the registry
// knows is named under exactly the faces its object has, and under "none" when it has none.
TEST(PluginGuide, TheFacesTableNamesTheFacesEachTypeHas) {
  const std::vector<Row> rows = TableRows("### Status and do faces");
  ASSERT_FALSE(rows.empty());
  const std::vector<std::string> registered = RegisteredTypes();
  const std::set<std::string> types(registered.begin(), registered.end());
  std::map<std::string, std::set<std::string>> named;  // type -> faces the table gives it
  for (const Row& row : rows) {
    ASSERT_GE(row.cells.size(), 2u) << "README.md line " << row.line;
    const std::string face = row.cells[0].substr(0, row.cells[0].find(':'));
    for (const std::string& span : CodeSpans(row.cells[1])) {
      if (types.count(span) != 0) named[span].insert(face);
    }
  }
  for (const std::string& type : types) {
    const utils::Result<utils::ObjectRef> made = utils::DefaultCreateFactory().CreateInstance(type, {});
    ASSERT_TRUE(made.err.Ok()) << type << ": " << made.err.Text();
    const utils::Object* obj = made.value.get();
    std::set<std::string> has;
    if (dynamic_cast<const plgnet::IHttpStatus*>(obj) != nullptr) has.insert("status");
    if (dynamic_cast<const plgnet::IHttpDo*>(obj) != nullptr) has.insert("do");
    if (dynamic_cast<const plgnet::IHttpIndex*>(obj) != nullptr) has.insert("index");
    if (has.empty()) has.insert("none");
    EXPECT_EQ(named[type], has) << type << ": the faces table of README.md disagrees with its object";
  }
}

}  // namespace
}  // namespace plugtest
