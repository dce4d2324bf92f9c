// syslib_capture.cpp - the in-process fake system library of the unit tests.
#include "support/syslib_capture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

#include "diag/format.h"
#include "diag/syslib.h"
#include "zrpropfile.h"

namespace {

// What the active capture has recorded; guarded so that reports from
// several threads may arrive at once.
std::mutex captureMutex;
std::vector<CapturedMessage> captured;
// Set and cleared by the test thread while no report runs.
std::function<void(const CapturedMessage &)> observer;

// Formats each ZRSYS_LOG record as the stand-in system library does and
// takes every other code without looking at it.
int32_t captureEntry(void *, uint32_t code, void *param) {
    if (code != ZRSYS_LOG)
        return 1;
    if (!param)
        return 0;
    const zrLogRecord *record = static_cast<const zrLogRecord *>(param);
    char text[4096];
    zrFormatUtf8(text, sizeof text, record->format, record->args);
    CapturedMessage message = {record->code, text};
    if (observer)
        observer(message);
    std::lock_guard<std::mutex> hold(captureMutex);
    captured.push_back(std::move(message));
    return 1;
}

} // namespace

SysLibCapture::SysLibCapture() {
    clear();
    zrSysLibOverride(captureEntry);
}

SysLibCapture::~SysLibCapture() {
    zrSysLibOverride(nullptr);
    observer = nullptr;
    clear();
}

const std::vector<CapturedMessage> &SysLibCapture::messages() const { return captured; }

CapturedMessage SysLibCapture::last() const {
    std::lock_guard<std::mutex> hold(captureMutex);
    return captured.empty() ? CapturedMessage{} : captured.back();
}

size_t SysLibCapture::count() const {
    std::lock_guard<std::mutex> hold(captureMutex);
    return captured.size();
}

void SysLibCapture::clear() {
    std::lock_guard<std::mutex> hold(captureMutex);
    captured.clear();
}

void SysLibCapture::observe(std::function<void(const CapturedMessage &)> hook) {
    observer = std::move(hook);
}

void expectOnlyMessage(const SysLibCapture &capture, uint32_t code, const std::string &text) {
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_EQ(capture.last().code, code);
    EXPECT_EQ(capture.last().text, text);
}

std::string lastBoundMessage() {
    char text[128] = "";
    zrSysLastMessage last = {0, sizeof text, text};
    if (!callSystemLibrary(nullptr, ZRSYS_LASTMESSAGE, &last))
        return "<no answer>";
    return std::to_string(last.code) + " " + text;
}
