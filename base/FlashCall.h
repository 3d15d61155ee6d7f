#pragma once
// A call of the movie (target path, function name, XML), and the heap records that travel in the lParam of the
// common message to the main window.
#include "CommonMessage.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

class CFlashCall {
public:
    CFlashCall() = default;
    CFlashCall(std::wstring target, std::wstring name, std::wstring xml)
        : m_target(std::move(target)), m_name(std::move(name)), m_xml(std::move(xml))
    {
    }
    CFlashCall(const CFlashCall&) = default;
    CFlashCall& operator=(const CFlashCall&) = default;
    ~CFlashCall() = default;

    std::wstring m_target;
    std::wstring m_name;
    std::wstring m_xml;
};

// Any process can post a registered message, so a pointer in lParam is taken only when this process posted it
// and has not seen it back yet; anything else is ignored rather than read or freed.
template <class T> class CPostedRecords {
public:
    // Posts the common message `code` to `window` with the record in lParam; from then on it belongs to the
    // receiver. False, and the record is freed, when the post fails.
    static bool Post(HWND window, WPARAM code, std::unique_ptr<T> record)
    {
        return Post(window, g_commonMessage, code, std::move(record));
    }

    // The same with another registered message of this process.
    static bool Post(HWND window, UINT message, WPARAM wParam, std::unique_ptr<T> record)
    {
        if (!record) {
            return false;
        }
        T* raw = record.get();
        {
            std::lock_guard<std::mutex> guard(Lock());
            // Registered before the post: the receiver may run before PostMessage returns.
            InFlight().insert(raw);
            record.release();
        }
        if (::PostMessageW(window, message, wParam, reinterpret_cast<LPARAM>(raw))) {
            return true;
        }
        std::lock_guard<std::mutex> guard(Lock());
        InFlight().erase(raw);
        delete raw;
        return false;
    }

    // The record behind lParam when it is one of ours in flight; null otherwise. Each record is given out once.
    static std::unique_ptr<T> Take(LPARAM lParam)
    {
        T* raw = reinterpret_cast<T*>(lParam);
        std::lock_guard<std::mutex> guard(Lock());
        auto found = InFlight().find(raw);
        if (found == InFlight().end()) {
            return nullptr;
        }
        InFlight().erase(found);
        return std::unique_ptr<T>(raw);
    }

    // Frees the records that were posted but never taken (the window closed first).
    static void FreeAll()
    {
        std::set<T*> left;
        {
            std::lock_guard<std::mutex> guard(Lock());
            left.swap(InFlight());
        }
        for (T* raw : left) {
            delete raw;
        }
    }

    static size_t InFlightCount()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return InFlight().size();
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::set<T*>& InFlight()
    {
        static std::set<T*> records;
        return records;
    }
};

// WP_MUSIC_NOTIFY carries a movie call; WP_DELETE_FILE_CONFIRM a file path.
using CPostedFlashCalls = CPostedRecords<CFlashCall>;
using CPostedPaths = CPostedRecords<std::wstring>;
