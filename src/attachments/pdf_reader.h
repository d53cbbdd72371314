#pragma once
// Text of a PDF, extracted by the helper program kavo-pdf-text in a child
// process so that a hostile or endless document cannot harm the app: the
// child is killed at the deadline and a crash ends only the child.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "attachments/error.h"

namespace kavo::attachments {

inline constexpr std::chrono::milliseconds PDF_EXTRACTION_TIMEOUT{15'000};

// Exit status of the helper when the extractor itself refuses the document.
inline constexpr int kPdfExtractorFailed = 3;

// What the helper may take. Text of a legitimate 5 MiB document needs a few
// tens of MB; a small document that inflates into a huge content stream would
// take gigabytes, and is ended by the system (and read as damaged) instead.
// The processor time bounds a helper whose app is gone and cannot kill it.
inline constexpr uint64_t kPdfHelperAddressSpace = 512ull << 20;
inline constexpr uint64_t kPdfHelperCpuSeconds = 20;

// Where the helper lives and how long it may run.
struct PdfWorker {
  std::filesystem::path program;
  std::chrono::milliseconds timeout = PDF_EXTRACTION_TIMEOUT;
};

// kavo-pdf-text next to the running executable, unless overridden.
PdfWorker pdf_worker();
// For tests and benchmarks: another helper or deadline; none restores the default.
void set_pdf_worker_override(std::optional<PdfWorker> worker);

// Kinds "unreadable" or "timeout".
Result<std::string> read_pdf_text(std::string_view bytes);
Result<std::string> read_pdf_text(std::string_view bytes, const PdfWorker& worker);

}  // namespace kavo::attachments
