// The built-in services: which sites each one covers and its home route group. The order
// is the order of services inside a group and of rules inside the template groups.
//
// A rule list is a run of words: "geo:<list>" is a GeoSite list, "geoip:<list>" a GeoIP list,
// any other word a domain taken with its subdomains.
#include "routes/services_table.h"

namespace zorel::routes {

namespace {

// The fields are id, shown name, home group, rule words and, where given, exception domains; a row
// with four fields leaves the exceptions empty through the default in BuiltinRow. Adjacent string
// literals join with nothing between them, so a continued line must end in a space: without it,
// "ai.com " and the next line would fuse into the one word "ai.comchatgpt.livekit.cloud". The
// fifth field carves names out of the fourth: in the "cn" row geo:cn goes to the direct group
// while googleapis.cn and its subdomains stay on the default group. Two-letter GeoIP codes are
// written in upper case, the form parseGeo gives a typed one.
constexpr BuiltinRow kRows[] = {
    {"openai", "OpenAI", "ai",
     "openai.com chatgpt.com chat.com oaistatic.com oaiusercontent.com sora.com openai.org ai.com "
     "chatgpt.livekit.cloud openaiapi-site.azureedge.net openaicom.imgix.net"},
    {"claude", "Claude", "ai",
     "anthropic.com claude.ai claude.com claudeusercontent.com clau.de claude.site claudemcpclient.com "
     "anthropic.ai servd-anthropic-website.b-cdn.net api.anthropic.com console.anthropic.com docs.anthropic.com "
     "support.anthropic.com status.anthropic.com statsig.anthropic.com api.claude.ai code.claude.com "
     "platform.claude.com"},
    {"gemini", "Gemini", "ai",
     "gemini.google.com gemini.google bard.google.com ai.google.dev ai.google ai.dev aistudio.google.com "
     "makersuite.google.com generativelanguage.googleapis.com alkalimakersuite-pa.clients6.google.com "
     "alkalicore-pa.clients6.google.com waa-pa.clients6.google.com notebooklm.google.com notebooklm.google "
     "deepmind.google deepmind.com labs.google aitestkitchen.withgoogle.com aisandbox-pa.googleapis.com "
     "proactivebackend-pa.googleapis.com robinfrontend-pa.googleapis.com geller-pa.googleapis.com "
     "assistant-s3-pa.googleapis.com aiplatform.googleapis.com ml.googleapis.com cloudaicompanion.googleapis.com "
     "cloudcode-pa.googleapis.com discoveryengine.googleapis.com dialogflow.googleapis.com "
     "documentai.googleapis.com vision.googleapis.com language.googleapis.com speech.googleapis.com "
     "texttospeech.googleapis.com videointelligence.googleapis.com automl.googleapis.com "
     "notebooks.googleapis.com contentwarehouse.googleapis.com generativeai.google jules.google "
     "jules.google.com stitch.withgoogle.com idx.google.com idx.dev firebase.studio "
     "vertexaisearch.cloud.google.com labs.withgoogle.com gemini.cloud.google.com colab.research.google.com"},
    {"perplexity", "Perplexity", "ai", "perplexity.ai perplexity.com pplx.ai"},
    {"grok", "Grok", "ai", "grok.com x.ai grok.x.com grokusercontent.com grokipedia.com"},
    {"cursor", "Cursor", "ai", "cursor.com cursor.sh cursorapi.com cursor-cdn.com anysphere.inc"},
    {"poe", "Poe", "ai", "poe.com poecdn.net"},
    {"mistral", "Mistral", "ai", "mistral.ai"},
    {"hf", "Hugging Face", "ai", "huggingface.co hf.co hf.space"},
    {"openrouter", "OpenRouter", "ai", "openrouter.ai"},
    {"midjourney", "Midjourney", "ai", "midjourney.com"},
    {"characterai", "Character.AI", "ai", "character.ai"},
    {"copilot", "GitHub Copilot", "ai",
     "githubcopilot.com copilot-proxy.githubusercontent.com copilot-telemetry.githubusercontent.com "
     "origin-tracker.githubusercontent.com"},
    {"mscopilot", "Microsoft Copilot", "ai", "copilot.microsoft.com copilot.cloud.microsoft sydney.bing.com"},
    {"windsurf", "Windsurf", "ai", "windsurf.com codeium.com codeiumdata.com windsurf.build"},
    {"groq", "Groq", "ai", "groq.com"},
    {"metaai", "Meta AI", "ai", "meta.ai ai.meta.com llama.com"},
    {"replicate", "Replicate", "ai", "replicate.com replicate.delivery"},
    {"elevenlabs", "ElevenLabs", "ai", "elevenlabs.io elevenreader.io"},
    {"youtube", "YouTube", "media", "geo:youtube"},
    {"netflix", "Netflix", "media", "geo:netflix nflxvideo.net nflxso.net"},
    {"spotify", "Spotify", "media", "geo:spotify"},
    {"disney", "Disney+", "media", "geo:disney"},
    {"hbo", "HBO", "media", "geo:hbo"},
    {"prime", "Prime Video", "media", "geo:primevideo"},
    {"twitch", "Twitch", "media", "geo:twitch"},
    {"tiktok", "TikTok", "media", "geo:tiktok"},
    {"bahamut", "巴哈姆特", "media", "geo:bahamut"},
    {"abema", "AbemaTV", "media", "geo:abema"},
    {"github", "GitHub", "dev", "github.com githubusercontent.com githubassets.com github.io ghcr.io"},
    {"npm", "npm", "dev", "npmjs.com npmjs.org yarnpkg.com"},
    {"docker", "Docker", "dev", "docker.com docker.io"},
    {"pypi", "PyPI", "dev", "pypi.org pythonhosted.org"},
    {"golang", "Go", "dev", "go.dev golang.org gopkg.in"},
    {"rust", "Rust", "dev", "rust-lang.org crates.io"},
    {"gitlab", "GitLab", "dev", "gitlab.com"},
    {"bitbucket", "Bitbucket", "dev", "bitbucket.org"},
    {"so", "Stack Overflow", "dev", "stackoverflow.com"},
    {"cdn", "前端 CDN", "dev", "jsdelivr.net unpkg.com"},
    {"vercel", "Vercel", "dev", "vercel.com"},
    {"brew", "Homebrew", "dev", "brew.sh"},
    {"lan", "局域网", "direct", "geo:private geoip:private"},
    // Google's mainland domains sit in the mainland list but are served from abroad.
    {"cn", "国内网站", "direct", "geo:cn geoip:CN", "googleapis.cn xn--flw351e.cn"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. Nothing
// is copied: the rows and the literals that their views point into last as long as the program, so
// a caller may keep the span or any view from it. The rows are constant and need no set-up at
// start-up, so this can be called while other static objects are still being built.
std::span<const BuiltinRow> builtinRows() { return kRows; }

}  // namespace zorel::routes
