#pragma once

#include "shared/result.hpp"

#include <string>
#include <string_view>

namespace vt::feeds {

// The text of every page of a PDF, in page order, as poppler renders it (not trimmed).
// The bytes pass through a private temporary file that is removed before the call returns.
// Fails with "write temp pdf" (cause: the I/O error) or "pdf_extract failed" (cause: why the
// document could not be read: empty input, not a PDF, damaged or encrypted).
Result<std::string> pdf_bytes_to_text(std::string_view bytes);

}  // namespace vt::feeds
