/*
 * Shows a conversion's progress on a stream and lets another thread wait for the job's end. For
 * each file the caller uses begin_file, then expect_job before the job starts, then
 * wait_for_job_end and end_file, while the engine reports through progress, notice and job_ended.
 * One mutex guards the label, the ending and what was last written, so output from different
 * threads does not mix.
 */
#include "app_web/console_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ovri {
namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t code_points(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += !continuation_byte(c);
    return n;
}

}  // namespace

std::string progress_text(const JobProgress& report) {
    char number[32];
    // Tenths are cut, not rounded, so 99.96 shows as 99.9% and 100% appears only once it is
    // reached.
    const double percent = std::clamp(report.percent, 0.0, 100.0);
    if (report.tenths)
        std::snprintf(number, sizeof number, "%.1f%%", std::floor(percent * 10) / 10);
    else
        std::snprintf(number, sizeof number, "%d%%", static_cast<int>(percent));
    std::string text = report.phase.empty() ? std::string(number) : report.phase + " " + number;
    if (!report.note.empty()) text += " \u00b7 " + report.note;
    return text;
}

// Cuts only where a code point starts, so no UTF-8 sequence is split. With "abcdef" and 5 columns,
// the loop stops at "e" and gives "abcd…", the mark filling the fifth place.
std::string fit_to_columns(const std::string& text, int columns) {
    if (columns < 1) return {};
    if (code_points(text) <= static_cast<std::size_t>(columns)) return text;
    std::string out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!continuation_byte(text[i]) && ++kept == static_cast<std::size_t>(columns)) break;
        out += text[i];
    }
    return out + "\u2026";
}

ConsoleEvents::ConsoleEvents(std::FILE* out, bool live, int columns) : out_(out), live_(live), columns_(columns) {}

void ConsoleEvents::begin_file(const std::string& label) {
    std::lock_guard lock(mu_);
    label_ = label;
    // A stage always contains a line break, so it never equals this empty text and the new file's
    // first report gets its line.
    last_stage_.clear();
    last_step_ = -1;
    show("Reading");
}

void ConsoleEvents::expect_job() {
    std::lock_guard lock(mu_);
    ending_.reset();
}

ConsoleEvents::Ending ConsoleEvents::wait_for_job_end() {
    std::unique_lock lock(mu_);
    // The condition also covers a job that ended before the wait began, and wakeups without a
    // report.
    ended_cv_.wait(lock, [&] { return ending_.has_value(); });
    return *ending_;
}

void ConsoleEvents::end_file() {
    std::lock_guard lock(mu_);
    clear_live_line();
}

void ConsoleEvents::progress(const JobProgress& report) {
    try {
        std::lock_guard lock(mu_);
        if (live_) {
            show(progress_text(report));
            return;
        }
        // A log gets a line at each whole 5 % and whenever the stage changes.
        const std::string stage = report.phase + "\n" + report.note;
        // 42.5 gives step 8, so within one stage the next line comes at 45. A percentage that
        // falls back prints nothing unless the stage changes too.
        const int step = static_cast<int>(std::clamp(report.percent, 0.0, 100.0) / 5);
        if (stage == last_stage_ && step <= last_step_) return;
        last_stage_ = stage;
        last_step_ = step;
        JobProgress whole = report;
        whole.tenths = false;
        show(progress_text(whole));
    } catch (...) {
    }
}

void ConsoleEvents::job_ended(const JobOutcome& outcome) {
    {
        std::lock_guard lock(mu_);
        // Stored under the lock and announced after it, so the woken waiter need not wait for this
        // thread to let go.
        ending_ = Ending{outcome.end, outcome.note};
    }
    ended_cv_.notify_all();
}

void ConsoleEvents::notice(const std::string& text) {
    try {
        std::lock_guard lock(mu_);
        // Otherwise the notice would be written onto the live line; the next progress report draws
        // that line again.
        clear_live_line();
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    } catch (...) {
    }
}

void ConsoleEvents::show(const std::string& status) {
    if (live_) {
        // One column spare: a line that fills the last column wraps on some terminals.
        // A long name gives way before the status does.
        const int width = columns_ - 1;
        // The 2 is for ": ". At 80 columns "Encoding 42%" takes 12 of 79, leaving the label 65. On
        // a narrow terminal the label still gets 12, and the joined line is cut to width
        // afterwards.
        const int for_label = std::max(12, width - static_cast<int>(code_points(status)) - 2);
        const std::string label = fit_to_columns(label_, for_label);
        const std::string fitted = fit_to_columns(label.empty() ? status : label + ": " + status, width);
        // No newline: the carriage return goes back to the line's start, and the escape sequence
        // erases what a longer earlier status left behind.
        std::fprintf(out_, "\r%s\033[K", fitted.c_str());
        line_shown_ = true;
    } else {
        std::fprintf(out_, "%s\n", (label_.empty() ? status : label_ + ": " + status).c_str());
    }
    std::fflush(out_);
}

void ConsoleEvents::clear_live_line() {
    // Without a live line nothing is written, so plain logs never receive the escape sequence.
    if (!line_shown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    line_shown_ = false;
}

}  // namespace ovri
