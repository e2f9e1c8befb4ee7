#include "addon/driver_functions.h"

#include "addon/addon_state.h"
#include "addon/application.h"
#include "addon/events.h"
#include "addon/node_helper.h"
#include "addon/tree_modes.h"
#include "addon/triggers.h"
#include "core/common/logging.h"
#include "core/ocr/shared_ocr.h"
#include "driver/application_info.h"
#include "driver/clipboard.h"
#include "driver/shell_open.h"

namespace velmo {
namespace {

Napi::Value GetClipboard(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const std::optional<std::u16string> text =
      GetClipboardText(Platform().clipboard());
  if (!text) return env.Undefined();
  Napi::Object result = Napi::Object::New(env);
  // As a plain Value: Object::Set would pass a Napi::String through UTF-8
  // and lose lone surrogates.
  result.Set("value", Napi::Value(Napi::String::New(env, *text)));
  result.Set("type", "text");
  return result;
}

Napi::Value SetClipboard(const Napi::CallbackInfo& info) {
  SetClipboardText(
      Platform().clipboard(),
      StringUtf16(info.Length() > 0 ? info[0] : info.Env().Undefined()));
  return info.Env().Undefined();
}

Napi::Value CanOpen(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value Open(const Napi::CallbackInfo& info) {
  const std::optional<std::string> target = StringUtf8(info[0]);
  if (!target) return info.Env().Undefined();
  const std::optional<std::string> parameters = StringUtf8(info[1]);
  OpenTarget(
      Platform().shell(), *target,
      parameters ? std::optional<std::string_view>(*parameters) : std::nullopt);
  return info.Env().Undefined();
}

Napi::Value BlockInput(const Napi::CallbackInfo& info) {
  Driver().blocker.Block();
  return info.Env().Undefined();
}

Napi::Value UnblockInput(const Napi::CallbackInfo& info) {
  Driver().blocker.Unblock();
  return info.Env().Undefined();
}

Napi::Value GetApplication(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const Napi::Value id = info.Length() > 0 ? info[0] : env.Undefined();
  const ApplicationInfo application =
      GetApplicationInfo(Platform(), ReadHandleArgument(id));
  if (!application.valid) return env.Undefined();
  Napi::Object object = NewApplication(env, id);
  object.Set("id", application.id);
  object.Set("title", application.title);
  // Capitals unlike the list's hint: what the JavaScript layer reads.
  object.Set("iconHash", "iconHashStub");
  object.Set("processName", application.processName);
  object.Set("processId", application.processId);
  object.Set("className", application.className);
  object.Set("driver", "win32");
  object.Set("isJava", Napi::Boolean::New(env, application.isJava));
  object.Set("isMinimized", Napi::Boolean::New(env, application.isMinimized));
  return object;
}

Napi::Value GetApplications(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const FinderResult<int32_t> variant = ApplicationListVariant();
  if (!variant.success) {
    BOX_LOG_ERROR(log::kDriver)
        << "DERAZARI_APPLIST_VERSION: " << variant.message;
    throw Napi::Error::New(env, variant.message);
  }
  const std::vector<ApplicationInfo> list =
      ListApplications(Platform(), variant.values.front());
  const platform::WindowHandle foreground =
      Platform().windows().GetForegroundWindow();
  Napi::Array result = Napi::Array::New(env, list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string bytes =
        MakeApplicationMessage(list[i], foreground).SerializeAsString();
    result.Set(static_cast<uint32_t>(i),
               CopyToBuffer(env, bytes.data(), bytes.size()));
  }
  return result;
}

Napi::Value ClearGuards(const Napi::CallbackInfo& info) {
  return ClearAllGuardsFunction(info);
}

Napi::Value SetDefaultOcrLanguage(const Napi::CallbackInfo& info) {
  const std::string language = info[0].ToString().Utf8Value();
  SharedOcr::Get().SetLanguage(language);
  return info.Env().Undefined();
}

constexpr Entry kClipboardFunctions[] = {
    {"getClipboard", GetClipboard},
    {"setClipboard", SetClipboard},
    {"canOpen", CanOpen},
    {"open", Open},
};
constexpr Entry kInputFunctions[] = {
    {"blockInput", BlockInput},
    {"unblockInput", UnblockInput},
};
constexpr Entry kApplicationFunctions[] = {
    {"getApplication", GetApplication},
    {"getApplications", GetApplications},
    {"clearGuards", ClearGuards},
    {"setDefaultOcrLanguage", SetDefaultOcrLanguage},
    {"addTrigger", AddTriggerFunction},
    {"clearTriggers", ClearTriggersFunction},
    {"addTreeModes", AddTreeModesFunction},
    {"clearTreeModes", ClearTreeModesFunction},
};

}  // namespace

void RegisterClipboardFunctions(Napi::Env env, Napi::Object exports) {
  for (const Entry& e : kClipboardFunctions) {
    RegisterDriverFunction(env, exports, e);
  }
}

void RegisterInputFunctions(Napi::Env env, Napi::Object exports) {
  for (const Entry& e : kInputFunctions)
    RegisterDriverFunction(env, exports, e);
}

void RegisterApplicationFunctions(Napi::Env env, Napi::Object exports) {
  for (const Entry& e : kApplicationFunctions) {
    RegisterDriverFunction(env, exports, e);
  }
}

}  // namespace velmo
