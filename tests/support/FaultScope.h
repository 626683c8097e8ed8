#pragma once
// The file system's fault hook set for one scope: every test that makes file
// operations fail through it leaves the next test a working file system.
#include "platform/FileSystem.h"

class TFaultScope {
public:
    explicit TFaultScope(platform::FileSystem::FaultHook hook) { platform::FileSystem::SetFaultHook(std::move(hook)); }
    ~TFaultScope() { platform::FileSystem::SetFaultHook(nullptr); }
    TFaultScope(const TFaultScope &) = delete;
    TFaultScope &operator=(const TFaultScope &) = delete;
};
