// velquin-sign: the vendor's signing tool for the files served under /tools/.
//
//   velquin-sign sign FILE --seckey KEY [--comment TEXT] [--legacy] [--output OUT]
//   velquin-sign sign FILE --minisig SIGFILE [--pubkey KEY] [--output OUT]
//   velquin-sign verify FILE --pubkey KEY
//   velquin-sign pubkey --seckey KEY
//
// KEY files are minisign's: an unencrypted secret key ("minisign -G -W") and its public key
// (a file, or the base64 key line itself). "sign" appends the signature trailer in place (or to
// OUT); a .minisig made by "minisign -S" may be appended instead of signing here.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>

#include "platform/AtomicFileWrite.h"
#include "platform/Signature.h"

namespace {

int Usage() {
  std::cerr << "usage:\n"
               "  velquin-sign sign FILE --seckey KEY [--comment TEXT] [--legacy] [--output OUT]\n"
               "  velquin-sign sign FILE --minisig SIGFILE [--pubkey KEY] [--output OUT]\n"
               "  velquin-sign verify FILE --pubkey KEY\n"
               "  velquin-sign pubkey --seckey KEY\n";
  return 2;
}

int Fail(const std::string& message) {
  std::cerr << "velquin-sign: " << message << "\n";
  return 1;
}

// A public key given as a file or as the key line itself.
std::string PublicKeyText(const std::string& arg) {
  std::string text;
  if (std::filesystem::is_regular_file(arg) && vq::ReadWholeFile(arg, text)) return text;
  return arg;
}

struct Args {
  std::string Command;
  std::string File;
  std::map<std::string, std::string> Options;
  bool Legacy = false;
};

bool ParseArgs(int argc, char** argv, Args& args) {
  if (argc < 2) return false;
  args.Command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--legacy") {
      args.Legacy = true;
    } else if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return false;
      args.Options[arg.substr(2)] = argv[++i];
    } else if (args.File.empty()) {
      args.File = arg;
    } else {
      return false;
    }
  }
  return true;
}

int Verify(const Args& args) {
  if (args.File.empty() || !args.Options.count("pubkey")) return Usage();
  auto verdict = vq::VerifySignedFile(args.File, PublicKeyText(args.Options.at("pubkey")));
  if (!verdict.Ok()) return Fail(args.File + ": " + verdict.Reason);
  std::cout << "OK\n";
  if (!verdict.TrustedComment.empty()) std::cout << "trusted comment: " << verdict.TrustedComment << "\n";
  return 0;
}

std::optional<vq::MinisignSecretKey> LoadSecretKey(const std::string& file, std::string& why) {
  std::string text;
  if (!vq::ReadWholeFile(file, text)) {
    why = "cannot read the secret key " + file;
    return std::nullopt;
  }
  return vq::ParseMinisignSecretKey(text, &why);
}

int Sign(const Args& args) {
  if (args.File.empty() || (args.Options.count("seckey") == args.Options.count("minisig"))) return Usage();
  std::string data;
  if (!vq::ReadWholeFile(args.File, data)) return Fail("cannot read " + args.File);
  if (vq::FindSignatureTrailer(data)) return Fail(args.File + " is signed already");

  std::string signature;
  std::string publicKey;
  if (args.Options.count("seckey")) {
    std::string why;
    auto key = LoadSecretKey(args.Options.at("seckey"), why);
    if (!key) return Fail(why);
    std::string comment = args.Options.count("comment")
                              ? args.Options.at("comment")
                              : "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" +
                                    std::filesystem::path(args.File).filename().string();
    signature = vq::MinisignSign(data, *key, comment, args.Legacy);
    if (signature.empty()) return Fail("signing failed");
    publicKey = vq::MinisignPublicKeyText(*key);
  } else {
    if (!vq::ReadWholeFile(args.Options.at("minisig"), signature)) return Fail("cannot read " + args.Options.at("minisig"));
    if (args.Options.count("pubkey")) publicKey = PublicKeyText(args.Options.at("pubkey"));
  }

  // Never ship a trailer that would not pass the check on the other end.
  if (!publicKey.empty()) {
    auto key = vq::ParseMinisignPublicKey(publicKey);
    if (!key) return Fail("the public key is not a minisign key");
    auto verdict = vq::VerifyMinisign(data, signature, *key);
    if (!verdict.Ok()) return Fail("the signature does not check: " + verdict.Reason);
  }

  std::string output = args.Options.count("output") ? args.Options.at("output") : args.File;
  struct stat st {};
  mode_t mode = ::stat(args.File.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (!vq::WriteFileAtomically(output, data + vq::MakeSignatureTrailer(signature), mode))
    return Fail("cannot write " + output);
  return 0;
}

int PrintPublicKey(const Args& args) {
  if (!args.Options.count("seckey")) return Usage();
  std::string why;
  auto key = LoadSecretKey(args.Options.at("seckey"), why);
  if (!key) return Fail(why);
  std::cout << vq::MinisignPublicKeyText(*key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!ParseArgs(argc, argv, args)) return Usage();
  if (args.Command == "verify") return Verify(args);
  if (args.Command == "sign") return Sign(args);
  if (args.Command == "pubkey") return PrintPublicKey(args);
  return Usage();
}
