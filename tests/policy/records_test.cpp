// What records promise to a host besides their fields: the integers, copies, equality, text that is safe in a log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <type_traits>

#include "qlczephra/policy/browsing_protection.h"
#include "qlczephra/policy/content_categories.h"
#include "qlczephra/policy/firewall.h"
#include "qlczephra/policy/proxy.h"
#include "qlczephra/policy/scheduled_scanning.h"
#include "qlczephra/policy/time_limits.h"

namespace qlczephra {
namespace {

static_assert(QLCScanningFrequencyDaily == 0 && QLCScanningFrequencyWeekly == 1 && QLCScanningFrequencyMonthly == 2);
static_assert(QLCFirewallActionAllow == 0 && QLCFirewallActionBlock == 1);
static_assert(QLCFirewallDirectionIn == 0 && QLCFirewallDirectionOut == 1 && QLCFirewallDirectionAll == 2);
static_assert(QLCFirewallCertificateValidationDistribution == 0 && QLCFirewallCertificateValidationAll == 1 &&
              QLCFirewallCertificateValidationPerRule == 2);
static_assert(QLCHTTPProxyTypeNone == 0 && QLCHTTPProxyTypeSystem == 1 && QLCHTTPProxyTypeUserDefined == 2);

// What a temporary record is asked for outlives it: the caller gets a value and no reference.
template <typename Record>
Record temporary();
template <typename... Results>
constexpr bool areValues = (!std::is_reference_v<Results> && ...);
static_assert(
    areValues<decltype(temporary<QLCHTTPProxySettings>().address()),
              decltype(temporary<QLCVORT2Settings>().httpProxy()),
              decltype(temporary<QLCVORT2Settings>().localServerAddress()),
              decltype(temporary<QLCPMAddress>().address()), decltype(temporary<QLCPMProxySettings>().httpProxy()),
              decltype(temporary<QLCPMProxySettings>().overridePMAddress()),
              decltype(temporary<QLCPMProxySettings>().proxies())>);
static_assert(
    areValues<decltype(temporary<QLCFirewallRule>().name()), decltype(temporary<QLCFirewallRule>().descr()),
              decltype(temporary<QLCFirewallRule>().signingIDs()), decltype(temporary<QLCFirewallRule>().teamIDs()),
              decltype(temporary<QLCFirewallProfile>().identifier()), decltype(temporary<QLCFirewallProfile>().name()),
              decltype(temporary<QLCFirewallProfile>().defaultActionsIn()),
              decltype(temporary<QLCFirewallProfile>().defaultActionsOut()),
              decltype(temporary<QLCFirewallProfile>().rules()), decltype(temporary<QLCFirewall>().systemSettings()),
              decltype(temporary<QLCFirewall>().currentProfileID()), decltype(temporary<QLCFirewall>().profiles())>);
static_assert(
    areValues<decltype(temporary<QLCurfew>().days()), decltype(temporary<QLCurfew>().schoolNights()),
              decltype(temporary<QLCurfew>().weekends()), decltype(temporary<QLQuota>().days()),
              decltype(temporary<QLTimeLimits>().quota()), decltype(temporary<QLTimeLimits>().curfew()),
              decltype(temporary<QLContentCategories>().categories()),
              decltype(temporary<QLCBrowsingProtection>().whitelist()),
              decltype(temporary<QLCBrowsingProtection>().blacklist()), decltype(temporary<QLCSchedule>().days())>);

TEST(PolicyRecords, AreUnsetWhereNothingWasSet) {
  const QLCPMProxySettings proxy;
  EXPECT_FALSE(proxy.overridePMAddress() || proxy.fallbackToPM() || proxy.proxies() || proxy.fallbackToCloud());
  const QLCVORT2Settings vort2;
  EXPECT_FALSE(vort2.localServerAddress() || vort2.fallbackToGlobal() || vort2.httpProxy().address());
  EXPECT_FALSE(QLCPMAddress().httpPort() || QLCPMAddress().httpsPort());
  EXPECT_FALSE(QLCSchedule().days());
}

TEST(PolicyRecords, AddedEntriesKeepTheirOrderAndACopyGoesItsOwnWay) {
  QLCurfew curfew;
  curfew.addDay(QLCurfewDay(), std::nullopt, "sunday");
  curfew.addDay(QLCurfewDay(), std::vector{TimeRange::between(2, 1)}, "monday");
  curfew.addWeekends({TimeRange::between(1, 2)});
  QLCurfew copy = curfew;
  EXPECT_EQ(copy, curfew);
  copy.addWeekends({TimeRange::between(3, 4)});
  EXPECT_NE(copy, curfew);
  EXPECT_EQ(copy.weekends(), (std::vector{TimeRange::between(1, 2), TimeRange::between(3, 4)}));
  EXPECT_EQ(curfew.description(),
            "<QLCurfew: isEnabled false, days [<QLCurfewDay: dayName \"sunday\", isEnabled false, ranges none>, "
            "<QLCurfewDay: dayName \"monday\", isEnabled false, ranges [2-1]>], schoolNights [], weekends [1-2]>");
}

TEST(PolicyRecords, ASettingCannotForgeALineOfALog) {
  QLCPMAddress address;
  address.setAddress("a\nb\"c\\\x7F\xC3\xA9");
  std::ostringstream stream;
  stream << address;
  EXPECT_EQ(stream.str(), "<QLCPMAddress: address \"a\\x0Ab\\\"c\\\\\\x7F\xC3\xA9\", httpPort none, httpsPort none>");

  // Next line, the introducer of terminal commands, line and paragraph separator; what borders on each stays.
  const QLCBrowsingProtection beyondAscii(
      {"\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F\xC2\xA0\xC3\x85\xC2", "\u2027\u2028\u2029\u202A"}, {});
  EXPECT_EQ(beyondAscii.description(),
            "<QLCBrowsingProtection: whitelist [\"\\u0080\\u0085\\u009B\\u009F\xC2\xA0\xC3\x85\xC2\", "
            "\"\u2027\\u2028\\u2029\u202A\"], blacklist []>");
}

TEST(PolicyRecords, APasswordStaysOutOfLogs) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"proxy:3128", "proxy:3128"},
      {"http://proxy:3128/a:b", "http://proxy:3128/a:b"},
      {"http://user:secret@proxy:3128", "http://***@proxy:3128"},
      {"http://user@proxy", "http://***@proxy"},
      {"user:secret@proxy:3128", "***@proxy:3128"},
      {"user:secret://secret@proxy", "***@proxy"},
      {"http://user:sec@ret/sec?r#et@proxy", "http://***@proxy"},
      {"@proxy", "***@proxy"},
  };
  for (const auto& [address, shown] : cases) {
    QLCHTTPProxySettings proxy;
    proxy.setAddress(address);
    QLCVORT2Settings vort2;
    vort2.setHttpProxy(proxy);
    vort2.setLocalServerAddress(address);
    QLCPMAddress manager;
    manager.setAddress(address);
    EXPECT_EQ(vort2.description(),
              std::string("<QLCVORT2Settings: httpProxy <QLCHTTPProxySettings: type none, address \"") + shown +
                  "\">, localServerAddress \"" + shown + "\", fallbackToGlobal none>");
    EXPECT_EQ(manager.description(),
              std::string("<QLCPMAddress: address \"") + shown + "\", httpPort none, httpsPort none>");
    EXPECT_EQ(proxy.address(), address) << "the host gets it whole";
  }
}

TEST(PolicyRecords, ARuleDiffersInEachField) {
  const QLCFirewallRule rule("n", "d", QLCFirewallActionAllow, QLCFirewallDirectionIn, {"s"}, {"t"},
                             QLCFirewallCertificateValidationAll);
  const QLCFirewallRule others[] = {
      {"N", "d", QLCFirewallActionAllow, QLCFirewallDirectionIn, {"s"}, {"t"}, QLCFirewallCertificateValidationAll},
      {"n",
       std::nullopt,
       QLCFirewallActionAllow,
       QLCFirewallDirectionIn,
       {"s"},
       {"t"},
       QLCFirewallCertificateValidationAll},
      {"n", "d", QLCFirewallActionBlock, QLCFirewallDirectionIn, {"s"}, {"t"}, QLCFirewallCertificateValidationAll},
      {"n", "d", QLCFirewallActionAllow, QLCFirewallDirectionAll, {"s"}, {"t"}, QLCFirewallCertificateValidationAll},
      {"n", "d", QLCFirewallActionAllow, QLCFirewallDirectionIn, {}, {"t"}, QLCFirewallCertificateValidationAll},
      {"n", "d", QLCFirewallActionAllow, QLCFirewallDirectionIn, {"s"}, {"s"}, QLCFirewallCertificateValidationAll},
      {"n", "d", QLCFirewallActionAllow, QLCFirewallDirectionIn, {"s"}, {"t"}, QLCFirewallCertificateValidationPerRule},
  };
  for (const QLCFirewallRule& other : others) {
    EXPECT_NE(rule, other);
    EXPECT_NE(rule.description(), other.description());
  }
}

}  // namespace
}  // namespace qlczephra
