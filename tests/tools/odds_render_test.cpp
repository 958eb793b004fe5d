// The page and the chart of caskro-odds as a browser draws them: Debian's
// Chromium, headless, at a desktop's width and at a phone's. Each render must
// succeed, come out at the size asked for, and show the page's text and the
// chart's lines in their colours, not a blank or an error page. Printed, the
// page takes one sheet a section.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_image.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ChildSetup;
using testing_support::TempDir;

std::optional<std::filesystem::path> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  for (std::string directory; std::getline(directories, directory, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(directory.empty() ? "." : directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct Render {
  const char* name;
  const char* input;  // in the test's directory
  int width;
  int height;
};

// The chart's own file, scaled to the window as a page that shows it would.
constexpr const char* kChartPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
    "<style>body { margin: 0; background: #fff; } img { display: block; width: 100%; }</style></head>"
    "<body><img src=\"odds.svg\" alt=\"the odds\"></body></html>\n";

// The colours of the careful and naive callers' lines, and of the text.
constexpr std::uint32_t kCareful = 0x1f5fa8;
constexpr std::uint32_t kNaive = 0xb03a2e;
constexpr std::uint32_t kText = 0x111111;

TEST(OddsRenderTest, PageAndChartDrawnInABrowserAtTwoWidths) {
  const std::optional<std::filesystem::path> chromium = OnPath("chromium");
  ASSERT_TRUE(chromium.has_value()) << "no chromium on PATH: scripts/install-deps.sh installs Debian's chromium";

  TempDir dir;
  ChildSetup odds;
  odds.program = testing_support::ToolPath("caskro-odds");
  odds.arguments = {"--rounds", "200",  "--svg", (dir.path() / "odds.svg").string(), "--html",
                    (dir.path() / "odds.html").string(), "--log",
                    std::string(CASKRO_SOURCE_DIR) + "/tests/data/call_log.txt"};
  ChildProcess made(std::move(odds));
  const testing_support::ExitStatus made_status = made.Finish(std::chrono::seconds(60));
  ASSERT_TRUE(made_status.exited && made_status.code <= 1) << made.StandardError();
  dir.Write("chart.html", kChartPage);

  const Render renders[] = {
      {"page-1280", "odds.html", 1280, 3600},
      {"page-390", "odds.html", 390, 8000},
      {"chart-1100", "chart.html", 1100, 620},
      {"chart-390", "chart.html", 390, 240},
  };
  const auto browser = [&](const std::string& name, const std::vector<std::string>& task, const char* input) {
    const std::filesystem::path profile = dir.path() / ("profile-" + name);
    std::filesystem::create_directory(profile);
    ChildSetup setup;
    setup.program = *chromium;
    setup.arguments = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                       "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                       "--hide-scrollbars", "--force-device-scale-factor=1", "--user-data-dir=" + profile.string()};
    setup.arguments.insert(setup.arguments.end(), task.begin(), task.end());
    setup.arguments.push_back("file://" + (dir.path() / input).string());
    // Its sandbox refuses to start as root, as CI runs.
    if (::geteuid() == 0) setup.arguments.insert(setup.arguments.begin(), "--no-sandbox");
    setup.environment = {{"HOME", dir.path().string()}};
    return std::make_unique<ChildProcess>(std::move(setup));
  };
  // All at once: each takes a second or so, mostly the browser's start.
  std::vector<std::unique_ptr<ChildProcess>> browsers;
  for (const Render& render : renders) {
    browsers.push_back(browser(render.name,
                               {"--window-size=" + std::to_string(render.width) + "," + std::to_string(render.height),
                                "--screenshot=" + (dir.path() / (std::string(render.name) + ".png")).string()},
                               render.input));
  }
  const std::filesystem::path pdf = dir.path() / "odds.pdf";
  std::unique_ptr<ChildProcess> printer =
      browser("print", {"--no-pdf-header-footer", "--print-to-pdf=" + pdf.string()}, "odds.html");

  const char* keep = std::getenv("CASKRO_KEEP_RENDERS");
  for (std::size_t i = 0; i < std::size(renders); ++i) {
    const Render& render = renders[i];
    SCOPED_TRACE(render.name);
    const testing_support::ExitStatus status = browsers[i]->Finish(std::chrono::seconds(90));
    ASSERT_TRUE(status.ExitedWith(0)) << status.Describe() << "\n" << browsers[i]->StandardError();
    const std::filesystem::path png = dir.path() / (std::string(render.name) + ".png");
    if (keep != nullptr && *keep != '\0') {
      std::filesystem::copy_file(png, std::filesystem::path(keep) / png.filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    testing_support::PngImage image;
    std::string error;
    ASSERT_TRUE(testing_support::ReadPng(png, image, error)) << error;
    EXPECT_EQ(image.width, render.width);
    EXPECT_EQ(image.height, render.height);
    const std::int64_t pixels = static_cast<std::int64_t>(image.width) * image.height;
    // A blank or an error page has next to nothing of these.
    EXPECT_GT(image.PixelsNotWhite(), pixels / 100) << "next to nothing drawn";
    // Lines drawn at a phone's width are thin and smoothed into the white:
    // the colours are taken loosely, and a few dozen pixels of each do.
    EXPECT_GT(image.PixelsNear(kCareful, 70), 50) << "no careful caller's line";
    EXPECT_GT(image.PixelsNear(kNaive, 70), 50) << "no naive caller's line";
    EXPECT_GT(image.PixelsNear(kText, 70), 150) << "no text";
  }

  const testing_support::ExitStatus printed = printer->Finish(std::chrono::seconds(90));
  ASSERT_TRUE(printed.ExitedWith(0)) << printed.Describe() << "\n" << printer->StandardError();
  const std::string document = testing_support::ReadFile(pdf);
  ASSERT_TRUE(document.starts_with("%PDF-")) << "no PDF";
  // The page objects, "/Type /Page" but not the tree's "/Type /Pages".
  const std::regex page_object(R"(/Type\s*/Page(?![s]))");
  const auto pages = std::distance(std::sregex_iterator(document.begin(), document.end(), page_object),
                                   std::sregex_iterator());
  EXPECT_EQ(pages, 6) << "a sheet for each of the page's six sections";
}

}  // namespace
