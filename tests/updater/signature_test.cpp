/*
 * Checks signatures, file digests and the text forms of keys together, since keys and signatures
 * travel as text. A fresh key pair signs some content, and a table then varies what verification
 * is given. Digests are compared between a file and the same bytes in memory. The encoding tests
 * go both ways: bytes must survive a round trip, and text that is not the exact form of some bytes
 * must be refused, not repaired.
 */
#include "updater/signature.h"

#include <gtest/gtest.h>

#include <vector>

#include "temporary_folder.h"
#include "updater/encoding.h"

namespace updater {
namespace {

TEST(Signature, verifiesOnlyTheSignedContentUnderATrustedKey) {
  const KeyPair signer = generateKeyPair();
  const KeyPair stranger = generateKeyPair();
  const std::string content = "release 1.2.0";
  const Signature signature = signBytes(SignedContent::download, content, signer.secretKey);
  Signature flipped = signature;
  // One bit of one byte differs, the least change a signature can have.
  flipped[10] ^= 0x01;

  struct Row {
    SignedContent kind;
    std::string content;
    Signature signature;
    std::vector<PublicKey> trusted;
    bool valid;
    const char* why;
  };
  // Each later row changes one input of the first row, so a wrong result points at that input.
  const std::vector<Row> rows{
      {SignedContent::download, content, signature, {signer.publicKey}, true, "as signed"},
      {SignedContent::download,
       content,
       signature,
       {stranger.publicKey, signer.publicKey},
       true,
       "the signer is the second of two trusted keys (key rotation)"},
      {SignedContent::download,
       "release 1.2.1",
       signature,
       {signer.publicKey},
       false,
       "tampered content"},
      {SignedContent::download, content, flipped, {signer.publicKey}, false, "tampered signature"},
      {SignedContent::download, content, signature, {stranger.publicKey}, false, "wrong key"},
      {SignedContent::download, content, signature, {}, false, "no trusted key"},
      {SignedContent::feed,
       content,
       signature,
       {signer.publicKey},
       false,
       "a download's signature does not pass for a feed's"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.valid, verifyBytes(row.kind, row.content, row.signature, row.trusted)) << row.why;
  }
}

TEST(Signature, fileDigestEqualsDigestOfItsBytes) {
  testing::TemporaryFolder folder;
  // More than one read block, and not a multiple of it.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // The pattern repeats every 251 bytes, which doesn't divide a power of two, so blocks read twice
  // or out of order change the digest. For example, byte 0 is 0, while the byte at 1,048,576 is
  // 149 * 31 % 251 = 101.
  for (std::size_t index = 0; index < content.size(); ++index) {
    content[index] = static_cast<char>(index * 31 % 251);
  }
  testing::writeFile(folder / "release.bin", content);
  const auto digest = digestOfFile(folder / "release.bin");
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(digestOf(content), *digest);
}

TEST(Signature, missingFileIsAnErrorThatNamesIt) {
  const auto digest = digestOfFile("/nonexistent/release.bin");
  ASSERT_FALSE(digest);
  EXPECT_NE(std::string::npos, digest.error().find("/nonexistent/release.bin"));
}

TEST(Encoding, roundTripsAndRefusesDamagedText) {
  const KeyPair pair = generateKeyPair();
  EXPECT_EQ(pair.publicKey, fixedFromBase64<32>(toBase64(pair.publicKey)));
  EXPECT_EQ(pair.publicKey, fixedFromHex<32>(toHex(pair.publicKey)));
  // 32 bytes make 44 characters, the last of them "=". One more gives 45, which is no whole number
  // of groups of four.
  EXPECT_FALSE(fixedFromBase64<32>(toBase64(pair.publicKey) + "A")) << "trailing garbage";
  EXPECT_FALSE(fixedFromBase64<64>(toBase64(pair.publicKey))) << "wrong length";
  EXPECT_FALSE(fromBase64("not base64!")) << "outside the alphabet";
  EXPECT_FALSE(fromHex("abc")) << "odd number of digits";
  EXPECT_FALSE(fromHex("zz")) << "not hex";
}

TEST(Encoding, writesTheStandardForms) {
  // The test vectors of RFC 4648, every remainder of the length modulo three.
  const std::vector<std::pair<std::string_view, std::string_view>> base64{{"", ""},
                                                                          {"f", "Zg=="},
                                                                          {"fo", "Zm8="},
                                                                          {"foo", "Zm9v"},
                                                                          {"foob", "Zm9vYg=="},
                                                                          {"fooba", "Zm9vYmE="},
                                                                          {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, encoded] : base64) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_EQ(encoded, toBase64(bytes)) << text;
  }
  const std::vector<std::uint8_t> bytes{0x00, 0x0F, 0xA5, 0xFF, 0x7E};
  EXPECT_EQ("000fa5ff7e", toHex(bytes));
  EXPECT_EQ(bytes, fromHex("000FA5ff7E")) << "either case";
  // Empty text is valid and gives zero bytes, which differs from a refusal.
  EXPECT_EQ(std::vector<std::uint8_t>{}, fromHex(""));
  // "0g" and "g0" put the bad digit in either half of a pair. "0x00" has an even length, so only
  // its "x" can get it refused.
  for (const char* refused : {"0", "000", "0g", "g0", " 00", "00 ", "0x00"}) {
    EXPECT_FALSE(fromHex(refused)) << refused;
  }
  const std::string allBytes = [] {
    std::string text;
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int byte = 0; byte < 256; ++byte) text += static_cast<char>(byte);
    return text;
  }();
  const std::vector<std::uint8_t> every(allBytes.begin(), allBytes.end());
  EXPECT_EQ(every, fromHex(toHex(every)));
  EXPECT_EQ(every, fromBase64(toBase64(every)));
}

TEST(Encoding, base64DecodesEveryPaddingAndRefusesWhatIsNotCanonical) {
  // Every remainder of the length modulo three.
  for (std::size_t length = 0; length <= 10; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t index = 0; index < length; ++index) {
      // The cast keeps the low eight bits, so the subtraction may pass below zero: index 6 gives
      // 25, and index 7 gives -12, stored as 244.
      bytes[index] = static_cast<std::uint8_t>(0xF7 - index * 37);
    }
    EXPECT_EQ(bytes, fromBase64(toBase64(bytes))) << length << " bytes";
  }
  EXPECT_EQ((std::vector<std::uint8_t>{'A', 'B'}), fromBase64("QUI="));
  // "QR==" and "QUJ=" have the right shape but leave nonzero bits after the last whole byte.
  // "QQ==" and "QUI=" are the forms for those bytes, so accepting both would give one value two
  // spellings.
  for (const char* refused :
       {"AB!D", "QUJD!UJD", "AB=A", "A===", "====", "QQ=", "QR==", "QUJ=", "=QUI", "QU=I"}) {
    EXPECT_FALSE(fromBase64(refused)) << refused;
  }
  // Every byte value at each place of a group: only the alphabet's 64 symbols decode.
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t at = 0; at < 8; ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      // The text must end in "J" and "D" for the rule to hold at the last place: "=" there makes
      // "QUJ=", refused for its leftover bits, whereas "QUI=" would decode.
      std::string text = "QUJDQUJD";
      text[at] = static_cast<char>(byte);
      const bool symbol = alphabet.find(static_cast<char>(byte)) != std::string_view::npos;
      ASSERT_EQ(symbol, fromBase64(text).has_value()) << "byte " << byte << " at " << at;
    }
  }
}

}  // namespace
}  // namespace updater
