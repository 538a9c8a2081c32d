#pragma once
// A small append-only file of changes that a power cut cannot take back once append has
// returned: what the pendant was told is set, until the file it belongs to has been saved
// with it. Start-up replays what a previous run left. The checkpoint half ("<path>.old")
// holds the lines of before the last rotate until the saved file covers them.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/config/json_file.h"

class ChangeJournal {
public:
    explicit ChangeJournal(std::string path);
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // One line (a line feed in it is refused), on the disk when true is returned.
    bool append(const std::string& line);
    // The complete lines on disk, the checkpoint half's first; a line cut by a crash is left out.
    std::vector<std::string> lines() const;
    // Whether anything was appended since the last rotate (or since start).
    bool hasFresh() const;
    // Before a checkpoint is copied: the lines so far move to the checkpoint half (unless one
    // is there still, whose save failed), later ones go to a fresh file.
    void rotate();
    // The checkpoint covering the lines before the last rotate reached the disk.
    void dropRotated();
    // Every line is covered by a saved file.
    void dropAll();

    const std::string& path() const { return m_path; }

private:
    void closeLocked();

    const std::string m_path;
    const std::string m_oldPath;
    mutable std::mutex m_mutex;
    int m_fd = -1;
    bool m_fresh = false;
};

using jsonutil::syncParentFolder;
