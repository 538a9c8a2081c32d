#pragma once
// TMPDIR pointed at a folder of the test's own for the object's life, and put back after: the
// fixture's claim files live there, so the tests running beside it neither see nor take them.
#include <cstdlib>
#include <string>

#include "temp_dir.h"

namespace daemontest {

class OwnTmpDir {
public:
    OwnTmpDir()
    {
        const char* old = std::getenv("TMPDIR");
        m_had = old != nullptr;
        if (m_had) m_old = old;
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~OwnTmpDir()
    {
        if (m_had)
            ::setenv("TMPDIR", m_old.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    OwnTmpDir(const OwnTmpDir&) = delete;
    OwnTmpDir& operator=(const OwnTmpDir&) = delete;

    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    testsupport::TempDir m_dir;
    bool m_had = false;
    std::string m_old;
};

}  // namespace daemontest
