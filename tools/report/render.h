// The report's three forms: a plain-text table, CSV, and one self-contained
// HTML page with inline SVG figures.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "tools/report/parse.h"
#include "tools/report/summary.h"

namespace rngreport {

struct Row {
  const ResultSet* set;
  Summary summary;
};

std::vector<Row> summarize_all(const Report& report);

void write_text(std::FILE* out, const std::vector<Row>& rows);
void write_csv(std::FILE* out, const std::vector<Row>& rows);
void write_html(std::FILE* out, const std::vector<Row>& rows);

// The page's parts, for other pages built around the report's sections:
// the head with its style up to the first heading, the verdict legend, and
// one result set's section (its histograms), with an id when `anchor` is set.
void write_html_head(std::FILE* out, const char* title, const char* heading);
void write_html_legend(std::FILE* out);
void write_html_section(std::FILE* out, const Row& row, const char* anchor);
std::string html_escape(const std::string& s);

}  // namespace rngreport
