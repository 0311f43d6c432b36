// Which failures of a listen retry loop are reported: each change of cause once, told by the
// kind, whatever the texts say.
#include "tcp/listen_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuknet {
namespace {

using utils::Error;
using utils::ErrorKind;

TEST(ListenFailures, EachChangeOfCauseIsReportedOnceAndTheSameCauseNotAgain) {
  const Error in_use = Error::New(ErrorKind::kAlreadyExists, "listen tcp :9: bind: Address already in use");
  // The same cause in another step and text: an address still in use.
  const Error in_use_at_listen =
      Error::New(ErrorKind::kAlreadyExists, "listen tcp :9: listen: Address already in use");
  const Error refused =
      Error::New(ErrorKind::kRefused, "listen tcp :9: refused: port 9 is not among the allowed ports (1)");
  const Error no_name =
      Error::New(ErrorKind::kNotFound, "listen tcp x:9: lookup x: Name or service not known");
  const Error listens;
  struct Step {
    Error outcome;
    bool reported;
  };
  const std::vector<Step> steps = {
      {in_use, true},   {in_use, false}, {in_use_at_listen, false}, {refused, true}, {refused, false},
      {no_name, true},  {in_use, true},  {listens, false},          {in_use, true},  {listens, false},
      {listens, false}, {refused, true},
  };
  ListenFailures failures;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(failures.Note(steps[i].outcome), steps[i].reported)
        << "step " << i << ": " << steps[i].outcome.Text();
  }
}

}  // namespace
}  // namespace zuknet
