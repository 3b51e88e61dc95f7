// Catalog rows for reading QR codes in the window: the scan button and its menu, the camera
// dialog, and the desktop's dialogs the controller asks for.
#include <span>

#include "i18n/i18n.h"

namespace zorel::i18n {
namespace {

constexpr CatalogEntry kScan[] = {
    {"窗口已关闭，无法打开对话框", "ウィンドウが閉じているため、ダイアログを開けません", "視窗已關閉，無法開啟對話框"},
    {"扫码", "QR を読む", "掃碼"},
    {"用摄像头扫描", "カメラでスキャン", "用攝影機掃描"},
    {"对准手机或纸上的二维码", "スマホや紙の QR コードにかざします", "對準手機或紙上的 QR 碼"},
    {"扫描屏幕上的二维码", "画面の QR コードをスキャン", "掃描螢幕上的 QR 碼"},
    {"读取所有显示器上露出的二维码，读到的会框出来", "すべてのディスプレイに見えている QR コードを読み取り、読めたものを枠で示します",
     "讀取所有顯示器上露出的 QR 碼，讀到的會框出來"},
    {"从图片读取…", "画像から読み取る…", "從圖片讀取…"},
    {"从剪贴板里的图片读取", "クリップボードの画像から読み取る", "從剪貼簿裡的圖片讀取"},
    {"剪贴板里没有图片", "クリップボードに画像がありません", "剪貼簿裡沒有圖片"},
    {"已读取二维码，确认后按添加", "QR コードを読み取りました。確認してから追加を押してください", "已讀取 QR 碼，確認後按新增"},
    {"用摄像头扫描二维码", "カメラで QR コードをスキャン", "用攝影機掃描 QR 碼"},
    {"正在打开摄像头…", "カメラを起動しています…", "正在開啟攝影機…"},
    {"把二维码放进框里，读到后会填入添加栏", "QR コードを枠に入れてください。読み取ると追加欄に入ります", "把 QR 碼放進框裡，讀到後會填入新增欄"},
};

}  // namespace

std::span<const CatalogEntry> CatalogScan() { return kScan; }

}  // namespace zorel::i18n
