// open_stowbay_file behind a CONNECT proxy, over TLS: the copy is the whole
// file, a download that fails leaves the earlier copy as it was, and no
// failure reads "HTTP 0".
#include <filesystem>
#include <fstream>

#include "behind_proxy.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

constexpr char kDownload[] = "/desktop/stowbay/files/f1/download";

// Member order matters: each service or folder is built before the ScopedEnv that takes its
// address or path, and sign_in runs once all of them are in place.
class DownloadBehindProxyTest : public CommandTest {
 protected:
  DownloadBehindProxyTest() { sign_in(); }

  CommandResult open() { return call("open_stowbay_file", {{"id", "f1"}, {"filename", "a.bin"}}); }
  std::filesystem::path copy() const { return runtime_dir / "quorvane" / "f1" / "a.bin"; }
  // Files in the copy's folder: the copy alone, no partial download left.
  std::size_t files_beside_copy() const {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator(copy().parent_path()), {}));
  }

  ServiceDouble tls_service{0, 0, test_tls_identity()};
  ScopedEnv tls_base_url{"DESKTOP_QV_BASE_URL", tls_service.base_url()};
  BehindProxy behind;
  TempFolder runtime_dir;
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime_dir.str()};
  ScopedEnv no_open{"QV_NO_OPEN", "1"};
};

TEST_F(DownloadBehindProxyTest, TheCopyIsTheWholeFile) {
  std::string body(18000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so zeros and line ends are
  // included. At i = 37 the product 259 wraps to the byte 3.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  tls_service.on("GET", kDownload, CannedReply::text(200, body, "application/octet-stream"));

  auto r = open();

  EXPECT_TRUE(answers(r, Json(copy().string()).dump()));
  EXPECT_TRUE(read_file(copy()) == body) << read_file(copy()).size() << " bytes written";
  // One tunnel shows that the download went through the proxy, and in a single connection.
  EXPECT_EQ(behind.proxy.tunnels().size(), 1u);
}

// Larger than a reply body the client keeps in memory: it streams to the copy.
TEST_F(DownloadBehindProxyTest, AFileLargerThanAnInMemoryBodyIsWrittenWhole) {
  TempFolder source;
  const auto big = source / "big.bin";
  write_file(big, "start");
  // Growing the file fills it with zeros after "start", up to 67108865 bytes, one more than 64
  // MiB.
  std::filesystem::resize_file(big, (64u << 20) + 1);
  CannedReply reply = CannedReply::text(200, "", "application/octet-stream");
  reply.body_file = big.string();
  tls_service.on("GET", kDownload, reply);

  auto r = open();

  ASSERT_TRUE(answers(r, Json(copy().string()).dump()));
  EXPECT_EQ(std::filesystem::file_size(copy()), (64u << 20) + 1);
  // The size and the first five bytes stand for the content, which spares reading the whole file
  // back.
  std::ifstream in(copy(), std::ios::binary);
  std::string start(5, '\0');
  in.read(start.data(), 5);
  EXPECT_EQ(start, "start");
}

TEST_F(DownloadBehindProxyTest, AFailedDownloadLeavesTheEarlierCopy) {
  // This first download puts in place the copy that each failing case below must leave alone.
  tls_service.on("GET", kDownload, CannedReply::text(200, "the good copy"));
  ASSERT_TRUE(open().has_value());

  CannedReply cut = CannedReply::text(200, std::string(40000, 'x'));
  cut.drop_during_body = true;
  struct Case {
    CannedReply reply;
    bool close_tunnel;
    std::string error;
  };
  const std::string url = tls_service.base_url() + kDownload;
  // The cases differ in where they fail: a reply with an error status, a body cut partway, and a
  // tunnel closed before any reply.
  const Case cases[] = {
      {CannedReply::text(404, "gone"), false, "Download failed: HTTP 404"},
      {cut, false, "Read error: request or response body error for url (" + url + ")"},
      {CannedReply::text(200, "never sent"), true,
       "Network error: error sending request for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    tls_service.on("GET", kDownload, c.reply);
    // The proxy has no way to turn this off again, so the case that uses it must stay last.
    if (c.close_tunnel) behind.proxy.close_tunnels();
    EXPECT_TRUE(fails_with(open(), c.error));
    EXPECT_EQ(read_file(copy()), "the good copy");
    // A count of one also rules out a partial file left next to the good copy.
    EXPECT_EQ(files_beside_copy(), 1u);
  }
}

}  // namespace
}  // namespace qv::test
