#pragma once
#include <list>
#include <string>

namespace fw {

class CStringList {
public:
    explicit CStringList(int blockSize = 10) {}
    void AddTail(const std::wstring& s) { m_items.push_back(s); }
    void RemoveAll() { m_items.clear(); }
    size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::list<std::wstring> m_items;
};

} // namespace fw
