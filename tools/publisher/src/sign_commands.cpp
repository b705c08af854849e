// sign, verify and signed-message: signatures of single files.

#include <span>

#include "commands.h"
#include "file_digest.h"
#include "files.h"
#include "key_file.h"
#include "key_options.h"
#include "updater/encoding.h"
#include "updater/feed_trust.h"

namespace publisher {
namespace {

// Shared by the three commands below; contentOf looks the flag up by this same name, so the two
// must change together.
const OptionSpec kFeedOption{"feed", OptionKind::flag, "",
                             "the file is a feed (signed under the feed label, not a download's)"};

// The kind selects the label that is signed along with the digest, so a signature made with --feed
// does not verify without it, and the reverse.
updater::SignedContent contentOf(const Arguments& arguments) {
  return arguments.flag("feed") ? updater::SignedContent::feed : updater::SignedContent::download;
}

// Takes the signature from the command line, from the named file, or else from FILE.sig next to
// the file. `where` remembers which source was used, so that the error can name it.
updater::Signature readSignature(const Arguments& arguments, const std::filesystem::path& file) {
  const auto given = arguments.value("signature");
  const auto signatureFile = arguments.value("signature-file");
  if (given && signatureFile) {
    throw UsageError("give --signature or --signature-file, not both");
  }
  std::string text;
  std::string where;
  if (given) {
    text = *given;
    where = "--signature";
  } else {
    const std::filesystem::path path = signatureFile
                                           ? std::filesystem::path(*signatureFile)
                                           : std::filesystem::path(file.string() + ".sig");
    text = readFile(path, 4096);
    // Only the first line counts, and cutting at either character copes with both line-ending
    // styles. Without a line break find_first_of returns npos, and substr keeps the whole text.
    text = text.substr(0, text.find_first_of("\r\n"));
    where = path.string();
  }
  const auto signature = updater::fixedFromBase64<64>(text);
  // The decoded length must be exactly 64 bytes, so a truncated signature is refused here as a
  // Failure instead of being reported as one that does not verify.
  if (!signature) throw Failure(where + ": not a base64 Ed25519 signature (64 bytes)");
  return *signature;
}

}  // namespace

Command signCommand() {
  return {
      .name = "sign",
      .summary =
          "Sign a file with a private key; prints the base64 signature a feed's download "
          "carries, or writes a signature file.",
      .positionalUsage = "FILE",
      .minPositional = 1,
      .maxPositional = 1,
      .options = {{"key", OptionKind::value, "KEY_FILE", "the private key", true},
                  kFeedOption,
                  {"output", OptionKind::value, "SIG_FILE",
                   "write the signature to this file instead of printing it"}},
      .run =
          [](const Arguments& arguments, Streams streams) {
            // The key is read before the file is digested, so an unusable key file ends the
            // command before a long read begins.
            const updater::KeyPair pair = readPrivateKeyFile(arguments.required("key"));
            const std::filesystem::path file = arguments.positional()[0];
            // The signature covers the label and the file's digest rather than its raw bytes.
            // digestFile is handed the error stream, which keeps standard output free for the
            // signature, so it can be piped or captured.
            const updater::Signature signature = updater::signDigest(
                contentOf(arguments), digestFile(file, streams.err), pair.secretKey);
            if (const auto output = arguments.value("output")) {
              writeFileAtomically(*output, updater::formatSignatureFile(signature));
            } else {
              streams.out << updater::toBase64(signature) << '\n';
            }
            return 0;
          },
  };
}

Command verifyCommand() {
  return {
      .name = "verify",
      .summary =
          "Check a file's signature against one or more public keys; exit code 0 when "
          "one of them made it, 1 when none did.",
      .positionalUsage = "FILE",
      .minPositional = 1,
      .maxPositional = 1,
      .options = {kPublicKeysOption,
                  {"signature", OptionKind::value, "BASE64", "the signature"},
                  {"signature-file", OptionKind::value, "SIG_FILE",
                   "a file with the signature on its first line (default: FILE.sig)"},
                  kFeedOption},
      .run =
          [](const Arguments& arguments, Streams streams) {
            const std::vector<updater::PublicKey> keys = publicKeysOf(arguments);
            const std::filesystem::path file = arguments.positional()[0];
            // Keys and signature are read before the digest, so a mistake in either shows up
            // without waiting for a large file to be read.
            const updater::Signature signature = readSignature(arguments, file);
            const updater::Digest digest = digestFile(file, streams.err);
            if (!updater::verifyDigest(contentOf(arguments), digest, signature, keys)) {
              streams.out << file.string() << ": signature does NOT verify with the given key"
                          << (keys.size() > 1 ? "s" : "") << '\n';
              // A signature that does not match is a normal result of this command, reported on
              // standard output with exit code 1, not a thrown Failure.
              return 1;
            }
            streams.out << file.string() << ": signature verifies\n";
            return 0;
          },
  };
}

// Needs no key: the message depends only on the file and the --feed flag, which must be the same
// as when the file was signed, or the other tool will check against a different label.
Command signedMessageCommand() {
  return {
      .name = "signed-message",
      .summary =
          "Write the exact message a signature of FILE covers (label, zero byte, "
          "BLAKE2b-512 digest), for checking with another Ed25519 implementation.",
      .positionalUsage = "FILE",
      .minPositional = 1,
      .maxPositional = 1,
      .options = {{"output", OptionKind::value, "MESSAGE_FILE", "where to write the message", true},
                  kFeedOption},
      .details =
          "For example:\n"
          "  openssl pkeyutl -verify -rawin -pubin -inkey public.pem \\\n"
          "      -in MESSAGE_FILE -sigfile SIGNATURE.bin\n",
      .run =
          [](const Arguments& arguments, Streams streams) {
            const auto message = updater::signedMessage(
                contentOf(arguments), digestFile(arguments.positional()[0], streams.err));
            // The message holds a zero byte after the label and then binary digest bytes, so its
            // length is passed explicitly; treated as a C string it would end after the label. The
            // view borrows from `message`, which outlives the call.
            writeFileAtomically(
                arguments.required("output"),
                std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
            return 0;
          },
  };
}

}  // namespace publisher
