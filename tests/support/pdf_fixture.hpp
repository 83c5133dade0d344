/*
 * Builds a PDF in memory by collecting the object bodies first, then writing them out numbered
 * while recording where each begins. References between objects are worked out from the page count
 * up front, so the order in which bodies are pushed must match that numbering.
 */
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace vt::test {

// A small valid PDF with one page per text, Helvetica, the cross-reference table's byte
// offsets computed from the objects as written.
inline std::string make_pdf(const std::vector<std::string>& page_texts) {
  std::vector<std::string> objects;  // object n is objects[n - 1]
  const size_t pages = page_texts.size();
  // Objects 1 and 2 are the catalog and the page tree; page i takes 3 + 2i and its content stream
  // 4 + 2i. With two pages that gives 3 to 6, and the shared font is 7.
  const size_t font_obj = 3 + 2 * pages;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages; ++i) {
    kids += fmt::format("{} 0 R ", 3 + 2 * i);
  }
  objects.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  for (size_t i = 0; i < pages; ++i) {
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> >> "
        "/Contents {} 0 R >>",
        font_obj, 4 + 2 * i));
    // The text goes into a PDF literal string as it is, so parentheses and backslashes must arrive
    // already escaped.
    std::string content = fmt::format("BT /F1 18 Tf 72 700 Td ({}) Tj ET", page_texts[i]);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");

  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t n = 1; n <= objects.size(); ++n) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", n, objects[n - 1]);
  }
  const size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t off : offsets) {
    // Each entry must be exactly 20 bytes, which is why a blank stands before the newline.
    pdf += fmt::format("{:010} 00000 n \n", off);
  }
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return pdf;
}

}  // namespace vt::test
