// zstd's patching from an earlier file: the old file is referenced as a prefix on both sides, with
// a window that spans it and long-distance matching, so that bytes that moved far are still found.
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "updater/install/archive_delta.h"

namespace updater::install {
namespace {

// Level 19 is zstd's strongest short of --ultra, which a publisher's machine runs once per delta.
constexpr int kLevel = 19;
// The widest window a delta may need: files up to 1 GiB. The decoder allocates no window when
// it decodes into one buffer of the declared size.
constexpr int kLargestWindowLog = 30;
// zstd's smallest window (ZSTD_WINDOWLOG_MIN, which its stable interface does not export).
constexpr int kSmallestWindowLog = 10;

struct CContextRelease {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DContextRelease {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

int windowLogFor(std::uint64_t bytes) {
  const int needed = static_cast<int>(std::bit_width(std::max<std::uint64_t>(bytes, 1)));
  return std::clamp(needed, kSmallestWindowLog, kLargestWindowLog);
}

}  // namespace

std::string compressAgainst(std::string_view prefix, std::string_view content) {
  const std::unique_ptr<ZSTD_CCtx, CContextRelease> context(ZSTD_createCCtx());
  if (!context) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kLevel);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  if (!prefix.empty()) {
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog,
                           windowLogFor(prefix.size() + content.size()));
    ZSTD_CCtx_refPrefix(context.get(), prefix.data(), prefix.size());
  }
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context.get(), frame.data(), frame.size(), content.data(), content.size());
  if (ZSTD_isError(size)) {
    throw std::runtime_error(std::string("zstd cannot compress: ") + ZSTD_getErrorName(size));
  }
  frame.resize(size);
  return frame;
}

Expected<FileContent, std::string> decompressAgainst(std::string_view prefix,
                                                     std::string_view frame, std::uint64_t size) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) {
    return std::string("the payload is not a zstd frame that declares its size");
  }
  if (declared != size) {
    return "the payload yields " + std::to_string(declared) + " bytes, the manifest declares " +
           std::to_string(size);
  }
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) {
    return std::string("the payload is not one whole zstd frame");
  }
  const std::unique_ptr<ZSTD_DCtx, DContextRelease> context(ZSTD_createDCtx());
  if (!context) throw std::bad_alloc();
  ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kLargestWindowLog);
  if (!prefix.empty()) ZSTD_DCtx_refPrefix(context.get(), prefix.data(), prefix.size());
  std::string content(size, '\0');
  const std::size_t made = ZSTD_decompressDCtx(context.get(), content.data(), content.size(),
                                               frame.data(), frame.size());
  if (ZSTD_isError(made)) {
    return std::string("the payload does not apply: ") + ZSTD_getErrorName(made);
  }
  if (made != size) {
    return "the payload yields " + std::to_string(made) + " bytes, the manifest declares " +
           std::to_string(size);
  }
  return FileContent{std::move(content)};
}

}  // namespace updater::install
