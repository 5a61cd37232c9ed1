// Replies whose end cannot be told, from a raw HTTPS origin that speaks
// HTTP/2: an HTTP/2 stream cut by RST_STREAM(NO_ERROR) or by a DATA frame too
// large to take, before its END_STREAM, reads as a body that came whole, so
// no such reply counts as whole, and a download (which asks for HTTP/1.1,
// whose framing shows the end) never replaces a good copy with the part it
// received.
#include <filesystem>

#include "behind_proxy.hpp"
#include "raw_h2_origin.hpp"
#include "service/http_client.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

using Ending = RawH2Origin::Ending;

class RawH2OriginTest : public CommandTest {
 protected:
  RawH2OriginTest() { sign_in(); }

  // A body long enough to take more than one DATA frame before its cut.
  static std::string file_body(char fill) { return std::string(40000, fill); }

  RawH2Origin origin{QV_TEST_TLS_DIR "/server.pem", QV_TEST_TLS_DIR "/server.key"};
  ScopedEnv origin_url{"DESKTOP_QV_BASE_URL", origin.base_url()};
  // Straight to the origin, whatever the environment says.
  ScopedEnv https_proxy{"https_proxy", std::nullopt};
  ScopedEnv https_proxy_upper{"HTTPS_PROXY", std::nullopt};
  TempFolder runtime_dir;
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.str()};
  ScopedEnv no_open{"QV_NO_OPEN", "1"};
};

TEST_F(RawH2OriginTest, AnHttp2ReplyIsWholeOnlyWithALengthItsBytesMatch) {
  struct Case {
    const char* name;
    Ending ending;
    bool content_length;
    bool whole;
  };
  const Case cases[] = {
      {"END_STREAM after a matching length", Ending::kWhole, true, true},
      {"END_STREAM without a length", Ending::kWhole, false, false},
      {"RST_STREAM(NO_ERROR) without a length", Ending::kResetNoError, false, false},
      {"an oversized DATA frame without a length", Ending::kOversizedFrame, false, false},
      {"RST_STREAM(NO_ERROR) short of its length", Ending::kResetNoError, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin.set_reply({200, file_body('b'), c.ending, c.content_length});
    HttpRequest request;
    request.url = origin.base_url() + "/file";

    auto reply = http_send(api_client(std::string("tok")), request);

    ASSERT_EQ(origin.protocols().back(), "h2");
    const bool whole = reply && !reply->body_failure && reply->end_marked;
    EXPECT_EQ(whole, c.whole);
    if (whole) {
      EXPECT_TRUE(reply->body == file_body('b')) << reply->body.size() << " bytes";
    }
  }
}

TEST_F(RawH2OriginTest, ADownloadCutBeforeItsEndLeavesTheEarlierCopy) {
  const std::filesystem::path copy = runtime_dir / "quorvane" / "f1" / "a.bin";
  auto open = [&] { return call("open_stowbay_file", {{"id", "f1"}, {"filename", "a.bin"}}); };
  origin.set_reply({200, file_body('g'), Ending::kWhole, false});
  ASSERT_TRUE(answers(open(), Json(copy.string()).dump()));
  ASSERT_TRUE(read_file(copy) == file_body('g'));

  const std::string url = origin.base_url() + "/desktop/stowbay/files/f1/download";
  for (Ending cut : {Ending::kResetNoError, Ending::kOversizedFrame}) {
    SCOPED_TRACE(cut == Ending::kResetNoError ? "RST_STREAM(NO_ERROR)" : "oversized DATA frame");
    origin.set_reply({200, file_body('p'), cut, false});

    EXPECT_TRUE(fails_with(open(), "Read error: request or response body error for url (" + url +
                                       ") (the reply did not mark its end; the earlier copy is "
                                       "kept)"));
    EXPECT_TRUE(read_file(copy) == file_body('g'))
        << read_file(copy).size() << " bytes in the copy";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy.parent_path()), {}), 1);
  }
  // A whole reply still replaces the copy, from a server that would send it
  // over HTTP/2 without a length.
  origin.set_reply({200, file_body('n'), Ending::kWhole, false});
  EXPECT_TRUE(answers(open(), Json(copy.string()).dump()));
  EXPECT_TRUE(read_file(copy) == file_body('n')) << read_file(copy).size() << " bytes in the copy";
}

}  // namespace
}  // namespace qv::test
