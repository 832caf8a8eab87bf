// bench_site_writer N DIR: the web site of the generated knowledge base of N
// records (Dataset.h), written into DIR by the HTML export's writer with the
// records fed straight from the generator, one at a time, in its two walks:
// so that the peak resident set it prints is the writer's own, without the
// records the repository would list. Prints the seconds, the peak resident
// set (getrusage) and the size of index.html.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "Dataset.h"
#include "cli/Failure.h"
#include "formats/FolderOutput.h"
#include "formats/HtmlSiteWriter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_site_writer N DIR\n");
        return 2;
    }
    const std::size_t count = std::strtoull(argv[1], nullptr, 10);
    const std::string folder = argv[2];
    const tevo::bench::Dataset data(count);
    const auto start = std::chrono::steady_clock::now();
    try {
        tevo::tool::WriteFolder(folder, true, [&](tevo::tool::FolderFiles& out) {
            tevo::tool::HtmlSiteWriter site(out);
            for (std::size_t i = 0; i < data.Errors(); ++i) site.Collect(data.Error(i));
            for (std::size_t i = 0; i < data.Errors(); ++i) site.Write(data.Error(i));
            for (std::size_t j = 0; j < data.Functions(); ++j) site.AddFunction(data.Function(j));
            site.Finish();
        });
    } catch (const tevo::tool::Failure& failure) {
        std::fprintf(stderr, "bench_site_writer: %s\n", failure.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::error_code ec;
    const auto index = std::filesystem::file_size(std::filesystem::path(folder) / "index.html", ec);
    std::printf("%zu records: %.1f s, peak resident set %ld KiB, index.html %llu bytes\n", count, seconds,
                usage.ru_maxrss, static_cast<unsigned long long>(ec ? 0 : index));
    return 0;
}
