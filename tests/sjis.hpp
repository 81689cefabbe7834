// Shift_JIS spellings of the characters the test cases are written in, so
// that a case reads almost like the text it stands for.  They are macros
// because only literals concatenate.
#pragma once

// The markers.
#define BAR "\x81\x62"    // ｜
#define OPEN "\x81\x73"   // 《
#define CLOSE "\x81\x74"  // 》
#define LBRK "\x81\x6D"   // ［
#define RBRK "\x81\x6E"   // ］

// Full-width signs.
#define SHARP "\x81\x94"   // ＃
#define KOME "\x81\xA6"    // ※
#define LQ "\x81\x75"      // 「
#define RQ "\x81\x76"      // 」
#define PLUS "\x81\x7B"    // ＋
#define COMMA "\x81\x41"   // 、
#define TORT_L "\x81\x6B"  // 〔
#define TORT_R "\x81\x6C"  // 〕
#define SLASH "\x81\x5E"   // ／
#define BSLASH "\x81\x5F"  // ＼ (U+FF3C in code page 932)
#define DPRIME "\x81\x8D"  // ″

// Characters.
#define KAN "\x8A\xBF"    // 漢
#define JI "\x8E\x9A"     // 字
#define KA "\x82\xA9"     // か
#define N_ "\x82\xF1"     // ん
#define JI2 "\x82\xB6"    // じ
#define YO "\x82\xE6"     // よ
#define MI "\x82\xDD"     // み
#define NA "\x82\xC8"     // な
#define KOU "\x8D\x62"    // 甲 (its second byte is that of ｜)
#define OTSU "\x89\xB3"   // 乙
#define MAE "\x91\x4F"    // 前
#define ATO "\x8C\xE3"    // 後
#define HON "\x96\x7B"    // 本
#define BUN "\x95\xB6"    // 文
#define TSUZU "\x91\xB1"  // 続
#define KI "\x82\xAB"     // き
#define CHUU "\x92\x8D"   // 注
#define KUCHI "\x8C\xFB"  // 口
#define A_ "\x98\xB1"     // 亞
#define DAI "\x91\xE6"    // 第
#define SUI "\x90\x85"    // 水
#define JUN "\x8F\x80"    // 準
#define TSUGI "\x8E\x9F"  // 次
#define NO "\x82\xCC"     // の
#define GYOU "\x8D\x73"   // 行 (its second byte is that of 《)
#define OWA "\x8F\x49"    // 終
#define WA "\x82\xED"     // わ
#define RI "\x82\xE8"     // り
#define FW_G "\x82\x66"   // Ｇ
#define FW_H "\x82\x67"   // Ｈ
#define FW_Q "\x82\x70"   // Ｑ
#define DE "\x82\xC5"     // で
#define SU "\x82\xB7"     // す

// Half-width katakana: single bytes in Shift_JIS.
#define HW_A "\xB1"   // ｱ
#define HW_I "\xB2"   // ｲ
#define HW_KA "\xB6"  // ｶ
#define HW_NA "\xC5"  // ﾅ
#define HW_N "\xDD"   // ﾝ
#define HW_SI "\xBC"  // ｼ
