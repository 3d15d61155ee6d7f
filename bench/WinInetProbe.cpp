// Probe, run by hand: where one feed request's time goes under Wine. Each variant fetches one URL many times, in
// turns with the others (each round's order reversed from the last), and the medians of its phases are printed
// (ms): the InternetOpenUrl call itself, the status callbacks from that call on (request sent, response
// received, request complete; for the wrapper, its whole OpenURL), the wake-up of the waiting thread after the
// completion, the header queries, the body read to its end, and the close. bench/feed_bench.sh runs it on its
// smallest feed after the refresh table; by hand (a pause before each fetch shows a refresh that comes later):
//   wininet_probe.exe <url> [rounds] [pause before each fetch, ms]
//
// What it showed here (Wine 8, 18 KiB feed, loopback): a request as the board makes it, 4.2-4.4 ms, the wrapper and
// plain WinINet alike (the completion already wakes the wait through the callback's event, 0.05 ms; the session and the
// pooled connection are reused; a synchronous session, which no stop flag could cut short, saves 0.2-1 ms). Of that,
// about 1.0 ms goes to WinINet's cookie lookup before the request is sent (gone with INTERNET_FLAG_NO_COOKIES), about
// 1.0 ms to making the cache entry when the response has come and about 1.2 ms to committing it at the end of the body
// (both gone with INTERNET_FLAG_NO_CACHE_WRITE): with neither, 1.0-1.2 ms. The other request flags cost nothing
// measurable, and a pause of 2.5 s before each fetch changes none of it. The connectivity answer
// (InternetGetConnectedState) costs 9-10 ms a call. The "validators" rows ask with the first answer's ETag,
// which the server answers with 304: the request of a refresh whose feed did not change. The "icon 304 after feed"
// rows fetch the URL in full, then time the site icon beside it asked for with its own validators: the icon's
// request of a refresh whose feed changed and whose icon did not.
#include "BenchSupport.h"
#include "WinInetCalls.h"
#include "modules/http/WinInetWrapper.h"

#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench::NowMs;

using Probe = bench::WinInetProbe;
using bench::WaitFor;

enum class Kind { Raw, Wrapper };

struct Variant {
    const char* name;
    bool async;
    DWORD flags;
    bool newSession;
    bool callback;
    Kind kind;
    // Asks with the validators of the first answer, which the bench's server answers with 304.
    bool conditional = false;
    // Asks for the site icon beside the URL (favicon.ico in its folder) with the icon's validators, right after
    // the URL was fetched in full on the same session (untimed), as a changed feed's refresh asks for its icon.
    bool iconAfterFeed = false;
};

constexpr DWORD kBase = INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK |
                        INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT;

// The wrapper's own variants go through CWinInetWrapper (OpenURL, then its reads of 1024 bytes, as the feed
// request reads); the others call WinINet as it does, one flag changed at a time.
const Variant kVariants[] = {
    {"wrapper (cache write)", true, kBase, false, true, Kind::Wrapper},
    {"wrapper, no cache write", true, kBase | INTERNET_FLAG_NO_CACHE_WRITE, false, true, Kind::Wrapper},
    {"wininet as the wrapper", true, kBase, false, true, Kind::Raw},
    {"no cache write", true, kBase | INTERNET_FLAG_NO_CACHE_WRITE, false, true, Kind::Raw},
    {"no cookies", true, kBase | INTERNET_FLAG_NO_COOKIES, false, true, Kind::Raw},
    {"no cache write, no cookies", true, kBase | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES, false, true,
     Kind::Raw},
    {"no resync, no pragma", true, kBase & ~(INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_PRAGMA_NOCACHE), false, true,
     Kind::Raw},
    {"new session each", true, kBase, true, true, Kind::Raw},
    {"sync, no callback", false, kBase, false, false, Kind::Raw},
    {"wrapper, validators (304)", true, kBase, false, true, Kind::Wrapper, true},
    {"wininet, validators (304)", true, kBase, false, true, Kind::Raw, true},
    {"validators, no cache write", true, kBase | INTERNET_FLAG_NO_CACHE_WRITE, false, true, Kind::Raw, true},
    {"wrapper, icon 304 after feed", true, kBase, false, true, Kind::Wrapper, true, true},
    {"wininet, icon 304 after feed", true, kBase, false, true, Kind::Raw, true, true},
    {"icon 304, no cache write", true, kBase | INTERNET_FLAG_NO_CACHE_WRITE, false, true, Kind::Raw, true, true},
};

// The first answer's validators, for the conditional variants; the site icon's address and its validators.
std::wstring g_etag;
std::wstring g_lastModified;
std::wstring g_iconUrl;
std::wstring g_iconEtag;
std::wstring g_iconLastModified;
constexpr int kVariantCount = sizeof(kVariants) / sizeof(kVariants[0]);
constexpr int kPhases = 9;
const char* kPhaseNames[kPhases] = {"call", "->conn", "->sent", "->recv", "->done", "wake", "query", "read", "close"};

// One fetch; phases in ms, or false on failure.
bool Fetch(HINTERNET& session, const Variant& v, const std::wstring& feedUrl, double* phase, DWORD& bytes)
{
    static Probe probe;
    Probe& p = probe;
    if (session == nullptr) {
        session = ::InternetOpenW(L"Microsoft Internet Explorer", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                  v.async ? INTERNET_FLAG_ASYNC : 0);
        if (v.callback) {
            ::InternetSetStatusCallbackW(session, bench::WinInetProbeCallback);
        }
    }
    if (v.iconAfterFeed) {
        const Variant feed = {"feed", v.async, kBase, false, v.callback, Kind::Raw};
        double untimed[kPhases + 1] = {};
        if (!Fetch(session, feed, feedUrl, untimed, bytes)) {
            return false;
        }
    }
    const std::wstring& url = v.iconAfterFeed ? g_iconUrl : feedUrl;
    p.error = 0;
    p.connected = p.sent = p.received = p.complete = 0;
    ::ResetEvent(p.event);
    const double t0 = NowMs();
    const std::wstring headers =
        v.conditional ? L"If-None-Match: " + (v.iconAfterFeed ? g_iconEtag : g_etag) + L"\r\n" : std::wstring();
    HINTERNET request = ::InternetOpenUrlW(session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
                                           DWORD(headers.size()), v.flags, DWORD_PTR(&p));
    const double t1 = NowMs();
    double t2 = t1;
    if (request == nullptr) {
        if (::GetLastError() != ERROR_IO_PENDING || !WaitFor(p) || p.error != 0) {
            return false;
        }
        t2 = NowMs();
        request = reinterpret_cast<HINTERNET>(p.result);
    }
    DWORD status = 0, size = sizeof(status);
    ::HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    SYSTEMTIME lm;
    size = sizeof(lm);
    ::HttpQueryInfoW(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &lm, &size, nullptr);
    DWORD length = 0;
    size = sizeof(length);
    ::HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr);
    const double t3 = NowMs();
    static std::vector<char> buffer(65536);
    bytes = 0;
    for (;;) {
        DWORD count = 0;
        ::ResetEvent(p.event);
        if (!::InternetReadFile(request, buffer.data(), DWORD(buffer.size()), &count)) {
            if (::GetLastError() != ERROR_IO_PENDING || !WaitFor(p)) {
                break;
            }
        }
        if (count == 0) {
            break;
        }
        bytes += count;
    }
    const double tr = NowMs();
    ::InternetCloseHandle(request);
    if (v.newSession) {
        ::InternetCloseHandle(session);
        session = nullptr;
    }
    const double t4 = NowMs();
    auto since = [](double at, double from) { return at > 0 ? at - from : 0.0; };
    phase[0] = t1 - t0;
    phase[1] = since(p.connected, t0);
    phase[2] = since(p.sent, t0);
    phase[3] = since(p.received, t0);
    phase[4] = since(p.complete, t0);
    phase[5] = p.complete > 0 ? t2 - p.complete : 0;
    phase[6] = t3 - t2;
    phase[7] = tr - t3;
    phase[8] = t4 - tr;
    phase[kPhases] = t4 - t0;
    return status == (v.conditional ? 304u : 200u);
}

// Through the wrapper: the open and the reads to the end (the connectivity answer comes from its 1 s reuse).
bool FetchWrapped(CWinInetWrapper& wrapper, const Variant& v, const std::wstring& url, double* phase, DWORD& bytes)
{
    const StopFlag stop{};
    if (v.iconAfterFeed) {
        if (wrapper.OpenURL(url, &stop, true) != CWinInetWrapper::kOpenOk) {
            return false;
        }
        char buffer[1024];
        while (wrapper.Read(buffer, sizeof(buffer), &stop) > 0) {
        }
    }
    const double t0 = NowMs();
    if (v.conditional) {
        if (v.iconAfterFeed) {
            wrapper.SetValidators(g_iconEtag, g_iconLastModified);
        } else {
            wrapper.SetValidators(g_etag, g_lastModified);
        }
        const bool same =
            wrapper.OpenURL(v.iconAfterFeed ? g_iconUrl : url, &stop, true) == CWinInetWrapper::kOpenNotModified;
        phase[4] = NowMs() - t0;
        phase[kPhases] = phase[4];
        bytes = 0;
        return same;
    }
    if (wrapper.OpenURL(url, &stop, (v.flags & INTERNET_FLAG_NO_CACHE_WRITE) == 0) != CWinInetWrapper::kOpenOk) {
        return false;
    }
    const double t1 = NowMs();
    char buffer[1024];
    bytes = 0;
    int n;
    while ((n = wrapper.Read(buffer, sizeof(buffer), &stop)) > 0) {
        bytes += DWORD(n);
    }
    const double t2 = NowMs();
    wrapper.CloseRequest();
    const double t3 = NowMs();
    phase[4] = t1 - t0;
    phase[7] = t2 - t1;
    phase[8] = t3 - t2;
    return n == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: wininet_probe <url> [rounds] [pause ms]\n");
        return 2;
    }
    const std::wstring url = argv[1];
    const int rounds = argc > 2 ? _wtoi(argv[2]) : 41;
    const DWORD pause = argc > 3 ? DWORD(_wtoi(argv[3])) : 0;
    HINTERNET sessions[kVariantCount] = {};
    std::unique_ptr<CWinInetWrapper> wrappers[kVariantCount];
    for (auto& w : wrappers) {
        w = std::make_unique<CWinInetWrapper>(-1);
    }
    {
        CWinInetWrapper first(-1);
        const StopFlag stop{};
        if (first.OpenURL(url, &stop, true) != CWinInetWrapper::kOpenOk || first.ETag().empty()) {
            std::fprintf(stderr, "wininet_probe: the server gave no ETag\n");
            return 1;
        }
        g_etag = first.ETag();
        g_lastModified = first.LastModifiedText();
        g_iconUrl = url.substr(0, url.rfind(L'/')) + L"/favicon.ico";
        if (first.OpenURL(g_iconUrl, &stop, true) != CWinInetWrapper::kOpenOk || first.ETag().empty()) {
            std::fprintf(stderr, "wininet_probe: no site icon with an ETag beside the URL\n");
            return 1;
        }
        g_iconEtag = first.ETag();
        g_iconLastModified = first.LastModifiedText();
    }
    std::vector<double> times[kVariantCount][kPhases + 1];
    DWORD bytes = 0;
    for (int r = 0; r < rounds + 2; ++r) {
        for (int k = 0; k < kVariantCount; ++k) {
            const int i = (r % 2) ? kVariantCount - 1 - k : k;
            // The last one is the fetch's own whole, when it differs from the call's (a fetch ahead of it).
            double phase[kPhases + 1] = {};
            ::Sleep(pause);
            const double start = NowMs();
            const bool ok = kVariants[i].kind == Kind::Wrapper
                                ? FetchWrapped(*wrappers[i], kVariants[i], url, phase, bytes)
                                : Fetch(sessions[i], kVariants[i], url, phase, bytes);
            if (!ok) {
                std::fprintf(stderr, "%s: fetch failed (%lu)\n", kVariants[i].name, ::GetLastError());
                return 1;
            }
            const double whole = kVariants[i].iconAfterFeed ? phase[kPhases] : NowMs() - start;
            if (r < 2) {
                continue; // warm-up
            }
            for (int j = 0; j < kPhases; ++j) {
                times[i][j].push_back(phase[j]);
            }
            times[i][kPhases].push_back(whole);
        }
    }
    std::vector<double> connected;
    for (int r = 0; r < 7; ++r) {
        DWORD flags = 0;
        const double t0 = NowMs();
        ::InternetGetConnectedState(&flags, 0);
        connected.push_back(NowMs() - t0);
    }
    std::printf("InternetGetConnectedState %.3f ms (median of 7)\n", Median(connected));
    std::printf("%lu bytes, %d rounds, %lu ms before each fetch, medians ms (->x: from the call to that status; ->conn "
                "0: a pooled connection)\n",
                bytes, rounds, pause);
    std::printf("%-30s", "variant");
    for (auto* n : kPhaseNames) {
        std::printf(" %10s", n);
    }
    std::printf(" %10s\n", "whole");
    for (int i = 0; i < kVariantCount; ++i) {
        std::printf("%-30s", kVariants[i].name);
        for (int j = 0; j <= kPhases; ++j) {
            std::printf(" %10.3f", Median(times[i][j]));
        }
        std::printf("\n");
    }
    return 0;
}
