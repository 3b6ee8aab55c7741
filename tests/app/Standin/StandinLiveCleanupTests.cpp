#include <gtest/gtest.h>

#include "StandinModel.h"
#include "StandinRequest.h"
#include "StandinRoutes.h"

namespace welm::standin {
namespace {

// The cleanup route answers 400 to a body of a shape the backend refuses, so a client fault
// shows as one instead of as a cleaned chunk.
TEST(StandinLiveCleanup, RefusesBodiesOfTheWrongShape) {
  struct Case {
    const char* body;
    int status;
  };
  // The accepted bodies show that startSec and previousSummary may be left out. The refused ones
  // each break the shape, such as a fractional seq, a numeric locale, an unknown speaker or an
  // empty previousSummary.
  const Case cases[] = {
      {R"({"sessionId":"S","seq":0,"locale":"en-US","lines":[{"speaker":"me","text":"a","startSec":1.5}]})", 200},
      {R"({"sessionId":"S","seq":1,"locale":"en-US","lines":[{"speaker":"far","text":"a"}],"previousSummary":"p"})", 200},
      {R"({"sessionId":"S","seq":1.5,"locale":"en-US","lines":[]})", 400},
      {R"({"sessionId":"S","locale":"en-US","lines":[]})", 400},
      {R"({"sessionId":"S","seq":0,"locale":3,"lines":[]})", 400},
      {R"({"sessionId":"S","seq":0,"locale":"en-US","lines":[{"speaker":"them","text":"a"}]})", 400},
      {R"({"sessionId":"S","seq":0,"locale":"en-US","lines":[{"speaker":"me","text":"a","startSec":"1"}]})", 400},
      {R"({"sessionId":"S","seq":0,"locale":"en-US","lines":[],"previousSummary":""})", 400},
      {R"({"seq":0,"locale":"en-US","lines":[]})", 400},
      {R"(not json)", 400},
  };
  for (const Case& c : cases) {
    // A new model for each case keeps the recorded requests at 0 or 1; the token has to come from
    // that same model.
    StandinModel model;
    const std::string token = model.issueToken();
    StandinRequest request;
    request.method = "POST";
    request.route = routes::kLiveCleanup;
    request.headers.emplace("authorization", "Bearer " + token);
    request.body = c.body;
    EXPECT_EQ(model.handle(request, "http://127.0.0.1:1").status, c.status) << c.body;
    // A refused body must leave no trace among the recorded requests.
    EXPECT_EQ(model.cleanupRequests().size(), c.status == 200 ? 1u : 0u) << c.body;
  }
}

}  // namespace
}  // namespace welm::standin
