/*
 * Checks the digest helpers: parsing an algorithm name, hex digests of in-memory input against
 * published vectors, and digests of files read from disk. A file digest is judged against
 * digest_hex of the same bytes, so the streamed reader is checked only as far as the in-memory one
 * is. Each file test writes its inputs into its own Sandbox. The file cases cover input spanning
 * several read blocks, an empty file, open and read failures that carry the system's error text,
 * and paths that are not regular files.
 */
#include "download_manager/file_digest.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/sandbox.h"
#include "support/watchdog.h"

namespace {

using dz::DigestAlgorithm;

TEST(ParseDigestAlgorithm, AcceptsTheThreeNamesInAnyAsciiCase) {
  struct Case {
    const char* name;
    std::optional<DigestAlgorithm> expected;
  };
  // A single hyphen is the only separator accepted; an underscore, a space, surrounding blanks or
  // another algorithm name all give no value.
  const Case cases[] = {
      {"sha256", DigestAlgorithm::Sha256},
      {"SHA256", DigestAlgorithm::Sha256},
      {"Sha-256", DigestAlgorithm::Sha256},
      {"sha-256", DigestAlgorithm::Sha256},
      {"md5", DigestAlgorithm::Md5},
      {"MD5", DigestAlgorithm::Md5},
      {"sha_256", std::nullopt},
      {"sha 256", std::nullopt},
      {" md5", std::nullopt},
      {"md5 ", std::nullopt},
      {"", std::nullopt},
      {"sha1", std::nullopt},
      {"\xc5\x9f"
       "ha256",
       std::nullopt},  // only ASCII capitals are lowered
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dz::parse_digest_algorithm(c.name), c.expected) << c.name;
  }
}

// Published test vectors (FIPS 180-4 examples, RFC 1321 test suite).
TEST(DigestHex, KnownVectors) {
  struct Case {
    DigestAlgorithm algorithm;
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {DigestAlgorithm::Sha256, "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::Sha256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {DigestAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {DigestAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {DigestAlgorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& c : cases) EXPECT_EQ(dz::digest_hex(c.algorithm, c.input), c.hex) << c.input;
}

TEST(DigestFile, FileLargerThanOneBlockMatchesTheDigestOfItsBytes) {
  dz::test::Sandbox box;
  // Two full blocks and a tail: with a block size of B the reader makes two full reads and then a
  // short last one of 17 bytes.
  std::string bytes(dz::kDigestBlockSize * 2 + 17, '\0');
  // The i >> 9 term changes every 512 bytes, so blocks at different offsets differ even where i *
  // 31 alone repeats every 256 bytes; a block read twice or out of order changes the digest.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31) ^ (i >> 9));
  dz::test::write_file(box / "big.bin", bytes);
  for (const auto algorithm : {DigestAlgorithm::Sha256, DigestAlgorithm::Md5}) {
    auto digest = dz::digest_file(algorithm, box / "big.bin");
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, dz::digest_hex(algorithm, bytes));
  }
}

TEST(DigestFile, EmptyFileGivesTheDigestOfEmptyInput) {
  dz::test::Sandbox box;
  dz::test::write_file(box / "empty", "");
  auto digest = dz::digest_file(DigestAlgorithm::Md5, box / "empty");
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(DigestFile, FailuresCarryTheSystemsDescription) {
  dz::test::Sandbox box;
  auto missing = dz::digest_file(DigestAlgorithm::Sha256, box / "missing");
  ASSERT_FALSE(missing);
  // An open failure is the prefix followed by the system's text for a path that does not exist.
  EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory");

  // Opening succeeds here, so this case reaches the read failure, which carries its own prefix.
  auto memory = dz::digest_file(DigestAlgorithm::Sha256, "/proc/self/mem");  // unmapped at 0
  ASSERT_FALSE(memory);
  EXPECT_EQ(memory.error(), "Read error: Input/output error");
}

TEST(DigestFile, OnlyARegularFileIsReadAndNoLinkIsFollowed) {
  dz::test::Sandbox box;
  dz::test::write_file(box / "file", "abc");
  std::filesystem::create_symlink(box / "file", box / "link");
  std::filesystem::create_symlink("/dev/zero", box / "zero");
  ASSERT_EQ(::mkfifo((box / "fifo").c_str(), 0600), 0);
  // A directory, a link to a regular file, a link to a device and a FIFO each run under
  // run_guarded, labelled with the path, since reading the device or opening the FIFO with no
  // writer could otherwise block the test.
  for (const auto& path : {box.path(), box / "link", box / "zero", box / "fifo"}) {
    dz::test::run_guarded("the digest of " + path.string(), [&] {
      auto digest = dz::digest_file(DigestAlgorithm::Md5, path);
      ASSERT_FALSE(digest) << path;
      EXPECT_EQ(digest.error(), "Failed to open file: Not a regular file");
    });
  }
}

}  // namespace
