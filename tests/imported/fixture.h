// A provider's whole core configuration as subscription services hand them out: several groups
// with filters and "use", node sources, rule sets, nested logic rules, sub-rules and DNS with
// fake-ip and nameserver policies.
#pragma once

#include <string>

namespace zorel::testing {

// firstRules: rule lines put before the file's own.
inline std::string ImportedFixture(const std::string& siteHost = "rules.example.net", const std::string& firstRules = "") {
  // One raw string is cut open in two places: siteHost goes into the URL of the ads rule set, and
  // firstRules goes straight after the rules: line. A caller's lines must bring their own
  // two-space indent, dash and final newline, or they break the list or run into the first
  // built-in rule. Tests pin counts and positions here: four groups, seven rules and five nodes.
  // No group or rule refers to unused-file or never, cn is named among the rules only inside the
  // AND line, and the DNS filter names a rule set, private, that isn't defined.
  return R"(mixed-port: 7890
allow-lan: false
mode: rule
log-level: info
external-controller: 127.0.0.1:9090
external-ui: /etc
external-ui-url: https://ui.example.net/ui.zip
dns:
  enable: true
  ipv6: false
  enhanced-mode: fake-ip
  fake-ip-range: 198.18.0.1/16
  fake-ip-filter:
    - '*.lan'
    - '+.local'
    - rule-set:private
  default-nameserver: [223.5.5.5, dns.google]
  nameserver:
    - https://dns.alidns.com/dns-query
    - https://dns.alidns.com/dns-query
    - 119.29.29.29
  nameserver-policy:
    '+.corp.example': 10.0.0.53
    'rule-set:cn': [223.5.5.5]
    'geosite:private': [system, 114.114.114.114]
hosts:
  router.lan: 192.168.1.1
  multi.lan: [10.0.0.1, 10.0.0.2, 10.0.0.3]
proxies:
  - {name: "HK 01", type: socks5, server: 127.0.0.1, port: 1081}
  - {name: "HK 02", type: socks5, server: 127.0.0.1, port: 1082}
  - {name: "JP 01", type: socks5, server: 127.0.0.1, port: 1083}
  - {name: "US 01", type: socks5, server: 127.0.0.1, port: 1084}
  - {name: "Key", type: ssh, server: 127.0.0.1, port: 22, username: u, private-key: /home/me/.ssh/id_ed25519}
proxy-providers:
  extra:
    type: inline
    payload:
      - {name: "SG 01", type: socks5, server: 127.0.0.1, port: 1085}
  unused-file:
    type: file
    path: /etc/passwd
proxy-groups:
  - name: Proxy
    type: select
    proxies: [Auto, HK, DIRECT]
    use: [extra]
  - name: Auto
    type: url-test
    include-all-proxies: true
    filter: "(?i)hk|jp"
    url: https://www.gstatic.com/generate_204
    interval: 300
  - name: HK
    type: fallback
    proxies: ["HK 01", "HK 02"]
  - name: Streaming
    type: select
    include-all-proxies: true
    exclude-filter: "US"
rule-providers:
  ads:
    type: http
    behavior: domain
    url: http://)" + siteHost + R"(/ads.yaml
    path: /etc/shadow
    interval: 86400
  cn:
    type: inline
    behavior: domain
    payload: ['+.cn']
  never:
    type: file
    path: ./never.yaml
    behavior: domain
sub-rules:
  web:
    - DST-PORT,443,Proxy
    - MATCH,DIRECT
rules:
)" + firstRules + R"(  - RULE-SET,ads,REJECT
  - AND,((RULE-SET,cn),(NETWORK,TCP)),DIRECT
  - OR,((DOMAIN-SUFFIX,netflix.com),(DOMAIN-KEYWORD,nflx)),Streaming
  - NOT,((DOMAIN-SUFFIX,example.org)),HK
  - DOMAIN-SUFFIX,localhost,DIRECT
  - SUB-RULE,(NETWORK,tcp),web
  - MATCH,Proxy
)";
}

}  // namespace zorel::testing
