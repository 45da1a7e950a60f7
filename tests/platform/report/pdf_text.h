// Reading the text of PDF files back with poppler's pdftotext.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform::report::testing {

// The standard output of a command.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The text of each page of a PDF, as pdftotext reads it.
inline std::vector<std::string> PdfPages(const std::string& path) {
  const std::string text = RunCommand("pdftotext -layout '" + path + "' - 2>&1");
  std::vector<std::string> pages;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
    pages.push_back(text.substr(start, end - start));
  return pages;
}

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text of the pages joined, each checked to show "Page N of M".
inline std::string NumberedPagesText(const std::vector<std::string>& pages) {
  std::string all;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    EXPECT_TRUE(Contains(pages[p], "Page " + std::to_string(p + 1) + " of " + std::to_string(pages.size())))
        << "page " << p + 1;
    all += pages[p];
  }
  return all;
}

// A word of a PDF page with its box in points from the page's top left
// corner, as pdftotext -bbox reads it (text HTML-escaped).
struct Word {
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0;
  int page = 0;  // from 1
};

inline std::vector<Word> PdfWords(const std::string& path) {
  const std::string html = RunCommand("pdftotext -bbox '" + path + "' - 2>/dev/null");
  std::vector<Word> words;
  int page = 0;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 5, "<page") == 0) ++page;
    if (html.compare(at, 6, "<word ") != 0) continue;
    Word w;
    w.page = page;
    std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\"", &w.xMin, &w.yMin, &w.xMax);
    const std::size_t open = html.find('>', at) + 1;
    w.text = html.substr(open, html.find("</word>", open) - open);
    words.push_back(w);
  }
  return words;
}

// The first word with exactly this text, or nullptr.
inline const Word* FindWord(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

}  // namespace platform::report::testing
