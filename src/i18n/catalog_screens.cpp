// Catalog rows of the providers and activity screens added with their detail lines.
#include <span>

#include "i18n/catalog_groups.h"
#include "i18n/i18n.h"

namespace zorel::i18n {
namespace {

// The Chinese text is the lookup key, compared byte for byte: changed only here, the row is no
// longer found, and Japanese falls back to English, Traditional Chinese to the Chinese text. Keep
// "%d" in every column.
constexpr CatalogEntry kScreens[] = {
    {"本机网络", "このコンピューターのネットワーク", "本機網路"},
    {"IP 未知", "IP 不明", "IP 未知"},
    {"进程", "プロセス", "行程"},
    {"目标 IP", "宛先 IP", "目標 IP"},
    {"开始", "開始", "開始"},
    {"%d 台设备在线", "%d 台のデバイスがオンライン", "%d 台裝置在線"},
    {"当前入口", "現在の入口", "目前入口"},
    {"新连接从这个节点进；已经打开的连接还走它们打开时的入口",
     "新しい接続はこのノードから入ります。開いている接続は開いたときの入口のままです",
     "新連線從這個節點進；已經開啟的連線還走它們開啟時的入口"},
    {"失败的节点大多是域名没有解析出来，可能要用这个 Provider 自己的 DNS：在 设置 › DNS › 节点域名策略 里为这些域名指定它的服务器",
     "失敗したノードの多くはドメイン名を解決できていません。この Provider 自身の DNS が必要かもしれません：設定 › DNS › ノード名用のドメインごとのサーバー でこれらのドメインにそのサーバーを指定してください",
     "失敗的節點大多是網域沒有解析出來，可能要用這個 Provider 自己的 DNS：在 設定 › DNS › 節點網域策略 裡為這些網域指定它的伺服器"},
};

}  // namespace

// Merged last, so a key repeated here replaces an earlier group's value.
std::span<const CatalogEntry> CatalogScreens() { return kScreens; }

}  // namespace zorel::i18n
