// A furioff-plain run over its jobs: each text converted on one of up to
// max_workers threads, written to its own file below the output folder or
// to standard output in the jobs' order, every failure said, none ending
// the run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/job_list.hpp"
#include "core/byte_stream.hpp"
#include "decoding/unicode_input.hpp"
#include "plain/plain_text.hpp"
#include "platform/platform.hpp"
#include "shapes/text_record.hpp"

struct batch_settings {
  plain_options text;
  text_encoding from = text_encoding::detect;
  bool jsonl = false;  // one line of JSON a text, to standard output (OUT)
  // What OUT is called in messages: standard output, or the file that
  // --jsonl with -o writes.
  std::string output_name = "standard output";
  std::optional<std::filesystem::path> output_dir;
  unsigned jobs = 0;  // texts at once; 0: one a processor
  bool progress = false;
  // What a record becomes before it is written, from its head and its text
  // apart, on the thread that converted the text (the Python module widens
  // the text there, off the one thread that takes the records); none: the
  // line as it is.
  std::function<std::string(const record_apart& record)> record_form;
};

// However many jobs are asked for, no more texts than this are converted
// at once, so that memory stays bounded: each holds its buffers (about
// 1.3 MiB) and some output waiting its turn.
inline constexpr unsigned max_workers = 64;

// The workers a run of JOB_COUNT jobs starts with: as many as asked for
// (or one a processor), but no more than there are jobs or max_workers.
unsigned workers_for(unsigned requested, std::size_t job_count);

// Runs JOBS, writing below FOLDER, or to OUT when FOLDER is null, and
// saying everything through SAY.
struct batch_result {
  int status = 0;              // 0 when every text was written, 1 when any was not
  std::size_t written = 0;     // the texts written whole
  bool output_failed = false;  // OUT failed (and was said): what it holds is cut
};
batch_result run_batch(const batch_settings& settings, const std::vector<job>& jobs,
                       platform::output_folder* folder, byte_sink& out, const reporter& say);
