// generate-key and public-key.

#include "commands.h"
#include "files.h"
#include "key_file.h"
#include "key_protection.h"
#include "updater/encoding.h"

namespace publisher {

Command generateKeyCommand() {
  return {
      .name = "generate-key",
      .summary =
          "Make a new Ed25519 key pair: the private key goes to a new file readable by "
          "you only and is never printed; the public key is printed as the build takes "
          "it.",
      .options = {{"output", OptionKind::value, "FILE", "where to write the private key", true}},
      .details =
          "The private key file is PKCS#8 PEM (openssl reads it with 'openssl pkey'); an\n"
          "existing file is never replaced. Give the printed public key to the build:\n"
          "  cmake -DCOUNTER_UPDATE_PUBLIC_KEYS=<public key> ...\n",
      .run =
          [](const Arguments& arguments, Streams streams) {
            protectKeyMaterial();
            const updater::KeyPair pair = updater::generateKeyPair();
            createFileAtomically(arguments.required("output"),
                                 formatPrivateKeyFile(pair.secretKey).view(), 0600);
            streams.out << updater::toHex(pair.publicKey) << '\n';
            streams.err << "private key written to " << arguments.required("output")
                        << "; keep it secret and backed up\n";
            return 0;
          },
  };
}

Command publicKeyCommand() {
  return {
      .name = "public-key",
      .summary = "Print the public key of a private key file as 64 hex digits.",
      .positionalUsage = "KEY_FILE",
      .minPositional = 1,
      .maxPositional = 1,
      .run =
          [](const Arguments& arguments, Streams streams) {
            const updater::KeyPair pair = readPrivateKeyFile(arguments.positional()[0]);
            streams.out << updater::toHex(pair.publicKey) << '\n';
            return 0;
          },
  };
}

}  // namespace publisher
