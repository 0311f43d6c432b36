// ResSql: a resource statement while its markers are being filled.
//
// A statement is a sequence of pieces: template text (from the resource's configuration), in
// which markers "$name$" are found, and inserted text (rendered values, built conditions,
// windows), which no later step searches again. So a value that holds "$x$" stays that text and
// can never pull another parameter in.
//
// Every parameter value enters as SQL text rendered by RenderParam: inside a quoted literal of
// the template (an odd number of single quotes before the marker) it is escaped as a text
// literal's content; outside, a plain number goes in unchanged and anything else becomes one
// quoted text literal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PrjHttpServ {

// The SQL text a parameter value's text becomes (see above).
std::string RenderParam(std::string_view text, bool inside_quotes);

class ResSql {
 public:
  ResSql() = default;
  explicit ResSql(std::string_view templ) { AppendTemplate(templ); }
  static ResSql Inserted(std::string_view text) { return ResSql().AppendInserted(text); }

  ResSql& AppendTemplate(std::string_view text);
  ResSql& AppendInserted(std::string_view text);
  ResSql& Append(const ResSql& other);

  // Fills every marker "$name$" of the template text with the rendered value text.
  void FillParam(std::string_view name, std::string_view value_text);
  // Replaces every occurrence of marker (the whole text, "$PAGE$" say) in the template text by
  // the pieces of replacement.
  void ReplaceMarker(std::string_view marker, const ResSql& replacement);
  // One pass over the template text from its start: each "$name$" is filled with the rendered
  // value_of(name), or removed when it gives nothing; each name is asked once. A "$" without a
  // second one, or two adjacent "$", ends the pass and leaves the rest as it is. With render
  // false the values go in as plain text: for texts that become one value, never SQL.
  void FillRemaining(const std::function<std::optional<std::string>(std::string_view name)>& value_of,
                     bool render = true);

  bool Empty() const;
  std::string Text() const;

 private:
  struct Piece {
    std::string text;
    bool templ;
  };
  // Rebuilds the pieces: each template piece goes through split, which appends to out and is
  // told how many single quotes stand before the piece; false stops the splitting (the rest is
  // copied as it is).
  using Splitter = std::function<bool(const std::string& text, size_t quotes_before, ResSql& out)>;
  void Rebuild(const Splitter& split);

  std::vector<Piece> pieces_;
};

}  // namespace PrjHttpServ
