// How the host's network components reach their servers. Records are plain values, as time_limits.h says.
//
// An address may hold a user name and a password ("http://user:password@proxy:3128"). The accessors give them as the
// settings have them; description() and the stream operators write "***" in their place, because logs are kept and
// handed on. So two records with one description need not be equal.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qlczephra/export.h"

namespace qlczephra {

enum QLCHTTPProxyType : std::int64_t {
  QLCHTTPProxyTypeNone = 0,
  QLCHTTPProxyTypeSystem = 1,
  QLCHTTPProxyTypeUserDefined = 2,
};

// "none", "system", "user-defined"; "unknown" for a value outside the enumeration.
[[nodiscard]] QLCZEPHRA_EXPORT std::string_view nameOf(QLCHTTPProxyType type) noexcept;
inline std::ostream& operator<<(std::ostream& stream, QLCHTTPProxyType type) {
  return stream << nameOf(type);
}

class QLCZEPHRA_EXPORT QLCHTTPProxySettings {
 public:
  [[nodiscard]] QLCHTTPProxyType type() const noexcept { return type_; }  // none at first
  void setType(QLCHTTPProxyType type) noexcept { type_ = type; }
  // As the settings have it, possibly empty; none for every type but QLCHTTPProxyTypeUserDefined.
  [[nodiscard]] const std::optional<std::string>& address() const& noexcept { return address_; }
  [[nodiscard]] std::optional<std::string> address() && noexcept { return std::move(address_); }
  void setAddress(std::string address) { address_ = std::move(address); }

  [[nodiscard]] std::string description() const;
  friend bool operator==(const QLCHTTPProxySettings&, const QLCHTTPProxySettings&) = default;
  friend std::ostream& operator<<(std::ostream& stream, const QLCHTTPProxySettings& proxy) {
    return stream << proxy.description();
  }

 private:
  QLCHTTPProxyType type_ = QLCHTTPProxyTypeNone;
  std::optional<std::string> address_;
};

// Connection settings of the VORT2 service client.
class QLCZEPHRA_EXPORT QLCVORT2Settings {
 public:
  // No proxy at first.
  [[nodiscard]] const QLCHTTPProxySettings& httpProxy() const& noexcept { return httpProxy_; }
  [[nodiscard]] QLCHTTPProxySettings httpProxy() && noexcept { return std::move(httpProxy_); }
  void setHttpProxy(QLCHTTPProxySettings httpProxy) { httpProxy_ = std::move(httpProxy); }
  // None when there is no local server to ask first; an empty address is passed on as the settings have it.
  [[nodiscard]] const std::optional<std::string>& localServerAddress() const& noexcept { return localServerAddress_; }
  [[nodiscard]] std::optional<std::string> localServerAddress() && noexcept { return std::move(localServerAddress_); }
  void setLocalServerAddress(std::string address) { localServerAddress_ = std::move(address); }
  // Whether to go on without the local server when it cannot be reached; none without a local server.
  [[nodiscard]] std::optional<bool> fallbackToGlobal() const noexcept { return fallbackToGlobal_; }
  void setFallbackToGlobal(bool fallback) noexcept { fallbackToGlobal_ = fallback; }

  // One line with all that the record holds but passwords, for logs.
  [[nodiscard]] std::string description() const;
  friend bool operator==(const QLCVORT2Settings&, const QLCVORT2Settings&) = default;
  friend std::ostream& operator<<(std::ostream& stream, const QLCVORT2Settings& settings) {
    return stream << settings.description();
  }

 private:
  QLCHTTPProxySettings httpProxy_;
  std::optional<std::string> localServerAddress_;
  std::optional<bool> fallbackToGlobal_;
};

// Where a policy manager, or a proxy to it, is reached.
class QLCZEPHRA_EXPORT QLCPMAddress {
 public:
  // A host name or address; empty at first, never empty in a record of the manager.
  [[nodiscard]] const std::string& address() const& noexcept { return address_; }
  [[nodiscard]] std::string address() && noexcept { return std::move(address_); }
  void setAddress(std::string address) { address_ = std::move(address); }
  // As the settings have them, no range is checked; none when the settings name no port.
  [[nodiscard]] std::optional<std::int64_t> httpPort() const noexcept { return httpPort_; }
  void setHttpPort(std::int64_t port) noexcept { httpPort_ = port; }
  [[nodiscard]] std::optional<std::int64_t> httpsPort() const noexcept { return httpsPort_; }
  void setHttpsPort(std::int64_t port) noexcept { httpsPort_ = port; }

  [[nodiscard]] std::string description() const;
  friend bool operator==(const QLCPMAddress&, const QLCPMAddress&) = default;
  friend std::ostream& operator<<(std::ostream& stream, const QLCPMAddress& address) {
    return stream << address.description();
  }

 private:
  std::string address_;
  std::optional<std::int64_t> httpPort_;
  std::optional<std::int64_t> httpsPort_;
};

// How the policy manager is reached.
class QLCZEPHRA_EXPORT QLCPMProxySettings {
 public:
  // No proxy at first.
  [[nodiscard]] const QLCHTTPProxySettings& httpProxy() const& noexcept { return httpProxy_; }
  [[nodiscard]] QLCHTTPProxySettings httpProxy() && noexcept { return std::move(httpProxy_); }
  void setHttpProxy(QLCHTTPProxySettings httpProxy) { httpProxy_ = std::move(httpProxy); }
  // To be used in place of the policy manager's own address; none when there is none.
  [[nodiscard]] const std::optional<QLCPMAddress>& overridePMAddress() const& noexcept { return overridePMAddress_; }
  [[nodiscard]] std::optional<QLCPMAddress> overridePMAddress() && noexcept { return std::move(overridePMAddress_); }
  void setOverridePMAddress(std::optional<QLCPMAddress> address) { overridePMAddress_ = std::move(address); }
  // Whether to go to the policy manager when no proxy can be reached; none when the settings do not say.
  [[nodiscard]] std::optional<bool> fallbackToPM() const noexcept { return fallbackToPM_; }
  void setFallbackToPM(bool fallback) noexcept { fallbackToPM_ = fallback; }
  // To choose from, in the order of the settings; none when the settings have no such list, which is not an empty one.
  [[nodiscard]] const std::optional<std::vector<QLCPMAddress>>& proxies() const& noexcept { return proxies_; }
  [[nodiscard]] std::optional<std::vector<QLCPMAddress>> proxies() && noexcept { return std::move(proxies_); }
  void setProxies(std::vector<QLCPMAddress> proxies) { proxies_ = std::move(proxies); }
  // Whether to go to the cloud in the end; none when the settings do not say.
  [[nodiscard]] std::optional<bool> fallbackToCloud() const noexcept { return fallbackToCloud_; }
  void setFallbackToCloud(bool fallback) noexcept { fallbackToCloud_ = fallback; }

  // One line with all that the record holds but passwords, for logs.
  [[nodiscard]] std::string description() const;
  friend bool operator==(const QLCPMProxySettings&, const QLCPMProxySettings&) = default;
  friend std::ostream& operator<<(std::ostream& stream, const QLCPMProxySettings& settings) {
    return stream << settings.description();
  }

 private:
  QLCHTTPProxySettings httpProxy_;
  std::optional<QLCPMAddress> overridePMAddress_;
  std::optional<bool> fallbackToPM_;
  std::optional<std::vector<QLCPMAddress>> proxies_;
  std::optional<bool> fallbackToCloud_;
};

}  // namespace qlczephra
