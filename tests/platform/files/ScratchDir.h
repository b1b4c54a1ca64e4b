#pragma once

#include <string>
#include <vector>

// A fresh directory under /tmp, removed with all it holds at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string path(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    // The names in the directory, or in a directory inside it, sorted.
    std::vector<std::string> entries(const std::string& directory = {}) const;

    static int openDescriptors();

private:
    std::string m_path;
};
