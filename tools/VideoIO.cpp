#include "tools/VideoIO.h"

#include "tools/ImageIO.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace media {
namespace {

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

std::string extensionOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool pixFmtHasAlpha(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

// Keeps FFmpeg's own chatter (warnings about odd files) off the terminal; our messages say what failed.
void quietLibraries() {
  static bool done = false;
  if (!done) av_log_set_level(AV_LOG_FATAL);
  done = true;
}

// ---------------------------------------------------------------- reading

// A file already in memory, read through FFmpeg's I/O callbacks.
class MemoryInput {
 public:
  MemoryInput(const uint8_t* bytes, std::size_t length) : data(bytes), size(length) {}
  ~MemoryInput() {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
  MemoryInput(const MemoryInput&) = delete;
  MemoryInput& operator=(const MemoryInput&) = delete;
  // A second reader of the same data, for a second pass.
  std::unique_ptr<MemoryInput> again() const { return std::make_unique<MemoryInput>(data, size); }

  // A fresh context from the start of the data; null when out of memory.
  AVIOContext* context() {
    constexpr int kBufferSize = 4096;
    position = 0;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    io = avio_alloc_context(buffer, kBufferSize, 0, this, &MemoryInput::read, nullptr, &MemoryInput::seek);
    if (!io) av_free(buffer);
    return io;
  }

 private:
  static int read(void* opaque, uint8_t* to, int wanted) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const std::size_t n = std::min<std::size_t>(std::size_t(wanted), self->size - self->position);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(to, self->data + self->position, n);
    self->position += n;
    return int(n);
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const auto size = int64_t(self->size);
    if (whence & AVSEEK_SIZE) return size;
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to += int64_t(self->position); break;
      case SEEK_END: to += size; break;
      default: return AVERROR(EINVAL);
    }
    if (to < 0 || to > size) return AVERROR(EINVAL);
    self->position = std::size_t(to);
    return to;
  }

  const uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
  AVIOContext* io = nullptr;
};

class VideoSource final : public Source {
 public:
  ~VideoSource() override {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }

  // A file in memory read with the named demuxer; the data outlives the source.
  bool openMemory(const uint8_t* data, std::size_t size, const std::string& demuxer, const std::string& name,
                  std::string& error) {
    const AVInputFormat* inputFormat = av_find_input_format(demuxer.c_str());
    if (!inputFormat) {
      error = "FFmpeg knows no container \"" + demuxer + "\"";
      return false;
    }
    memory = std::make_unique<MemoryInput>(data, size);
    memoryFormat = inputFormat;
    return openWith(name, error, inputFormat);
  }

  // `device` names an input format (a capture device or a filter source);
  // such inputs run on without end, so their frames are not counted.
  bool open(const std::string& file, std::string& error, const std::string& device = {}) {
    const AVInputFormat* inputFormat = nullptr;
    if (!device.empty() && !(inputFormat = av_find_input_format(device.c_str()))) {
      error = "FFmpeg knows no input device \"" + device + "\"";
      return false;
    }
    return openWith(file, error, inputFormat);
  }

 private:
  bool openWith(const std::string& file, std::string& error, const AVInputFormat* inputFormat) {
    path = file;
    int r = openInput(&format, inputFormat, memory.get());
    if (r < 0) {
      error = "cannot read " + path + ": " + avError(r);
      return false;
    }
    // Sizes the container declares are checked before any decoder sees them;
    // decoders that find a size in the stream itself stop at FFmpeg's max_pixels.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVCodecParameters* par = format->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO || (par->width <= 0 && par->height <= 0)) continue;
      if (std::string refused = imageio::checkDeclaredSize(path, par->width, par->height); !refused.empty()) {
        error = refused;
        return false;
      }
    }
    const std::string maxPixels = std::to_string(imageio::maxInputPixels());
    std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
    for (AVDictionary*& d : streamOptions) av_dict_set(&d, "max_pixels", maxPixels.c_str(), 0);
    r = avformat_find_stream_info(format, streamOptions.data());
    for (AVDictionary*& d : streamOptions) av_dict_free(&d);
    if (r < 0) {
      error = "cannot read " + path + ": " + avError(r);
      return false;
    }
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) {
      error = stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for the video in " + path
                                                  : path + " holds no video stream (and is not a PNG or JPEG file name)";
      return false;
    }
    AVStream* st = format->streams[stream];
    // FFmpeg's own VP8/VP9 decoders drop the alpha that WebM carries beside the picture; libvpx's keep it.
    const AVDictionaryEntry* alphaMode = av_dict_get(st->metadata, "alpha_mode", nullptr, 0);
    const bool sideAlpha = alphaMode && std::strcmp(alphaMode->value, "1") == 0;
    if (sideAlpha) {
      const char* name = codec->id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : codec->id == AV_CODEC_ID_VP8 ? "libvpx" : nullptr;
      if (const AVCodec* withAlpha = name ? avcodec_find_decoder_by_name(name) : nullptr) codec = withAlpha;
    }
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, st->codecpar);
    decoder->thread_count = 0;
    decoder->max_pixels = imageio::maxInputPixels();
    if (std::string refused = imageio::checkDeclaredSize(path, decoder->width, decoder->height);
        !refused.empty() && decoder->width > 0 && decoder->height > 0) {
      error = refused;
      return false;
    }
    if ((r = avcodec_open2(decoder, codec, nullptr)) < 0) {
      error = "cannot decode " + path + ": " + avError(r);
      return false;
    }
    w = decoder->width;
    h = decoder->height;
    if (w <= 0 || h <= 0) {
      error = "cannot read the picture size of " + path;
      return false;
    }
    AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    rate = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0.0;
    alpha = sideAlpha || pixFmtHasAlpha(decoder->pix_fmt);
    const bool live = inputFormat && !memory;
    declared = live ? 0 : int(st->nb_frames);
    count = live ? 0 : countFrames(st);
    sourceKind = Kind::Video;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return true;
  }

 public:
  bool read(Frame& out, std::string& error) override {
    for (;;) {
      int r = avcodec_receive_frame(decoder, frame);
      if (r == 0) {
        convert(out);
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
          const AVStream* st = format->streams[stream];
          reached = std::max(
              reached, double(frame->best_effort_timestamp - (st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time)) *
                               av_q2d(st->time_base) +
                           (rate > 0.0 ? 1.0 / rate : 0.0));
        }
        av_frame_unref(frame);
        ++decoded;
        return true;
      }
      if (r == AVERROR_EOF) {
        // The container said how many frames it holds: fewer means a cut file.
        if (declared > 0 && decoded < declared)
          error = path + " ends after " + std::to_string(decoded) + " of the " + std::to_string(declared) +
                  " frames it declares: the file is cut short or damaged";
        // Or the duration it declares (Matroska keeps no count), with two frames' slack.
        else if (const double length = declaredSeconds(); length > 0.0 && rate > 0.0 && reached + 2.0 / rate < length)
          error = path + " ends after " + std::to_string(reached) + " s of the " + std::to_string(length) +
                  " s it declares: the file is cut short or damaged";
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        error = "cannot decode frame " + std::to_string(decoded) + " of " + path + ": " + avError(r);
        return false;
      }
      if (draining) return false;
      r = av_read_frame(format, packet);
      if (r == AVERROR_EOF) {
        avcodec_send_packet(decoder, nullptr);
        draining = true;
        continue;
      }
      if (r < 0) {
        error = "cannot read " + path + " after frame " + std::to_string(decoded) + ": " + avError(r);
        return false;
      }
      if (packet->stream_index == stream) r = avcodec_send_packet(decoder, packet);
      av_packet_unref(packet);
      if (r < 0 && r != AVERROR(EAGAIN)) {
        error = "cannot decode frame " + std::to_string(decoded) + " of " + path + ": " + avError(r);
        return false;
      }
    }
  }

  std::string describe() const override {
    return path + " (" + std::string(decoder->codec->name) + ", " + std::to_string(count) + " frames)";
  }

 private:
  // Opens `path`, or the data in memory when there is some.
  int openInput(AVFormatContext** context, const AVInputFormat* inputFormat, MemoryInput* input) {
    if (input) {
      if (!(*context = avformat_alloc_context())) return AVERROR(ENOMEM);
      if (!((*context)->pb = input->context())) {
        avformat_free_context(*context);
        *context = nullptr;
        return AVERROR(ENOMEM);
      }
    }
    return avformat_open_input(context, path.c_str(), inputFormat, nullptr);
  }

  // The container's count when it has one, else the video packets counted in a second pass.
  int countFrames(AVStream* st) {
    if (st->nb_frames > 0) return int(st->nb_frames);
    AVFormatContext* scan = nullptr;
    std::unique_ptr<MemoryInput> rescan;
    if (memory) rescan = memory->again();
    if (openInput(&scan, memoryFormat, rescan.get()) < 0) return 0;
    AVPacket* p = av_packet_alloc();
    int n = 0;
    while (av_read_frame(scan, p) >= 0) {
      if (p->stream_index == stream) ++n;
      av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&scan);
    return n;
  }

  // Decoded picture to premultiplied floats, bottom row first, at the clip's first size.
  void convert(Frame& out) {
    const auto srcFormat = AVPixelFormat(frame->format);
    sws = sws_getCachedContext(sws, frame->width, frame->height, srcFormat, w, h, AV_PIX_FMT_RGBA, SWS_BICUBIC,
                               nullptr, nullptr, nullptr);
    // A spare row: swscale's vector paths may write a little past the last pixel.
    rgba.resize(std::size_t(w) * std::size_t(h + 1) * 4 + 64);
    uint8_t* dst[4] = {rgba.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    const bool straightAlpha = pixFmtHasAlpha(srcFormat);
    out.width = w;
    out.height = h;
    out.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = &rgba[std::size_t(h - 1 - y) * std::size_t(w) * 4];
      float* d = &out.rgba[std::size_t(y) * std::size_t(w) * 4];
      for (int x = 0; x < w; ++x, s += 4, d += 4) {
        const float a = straightAlpha ? s[3] / 255.0f : 1.0f;
        for (int c = 0; c < 3; ++c) d[c] = s[c] / 255.0f * a;
        d[3] = a;
      }
    }
  }

  std::string path;
  std::unique_ptr<MemoryInput> memory;  // declared before `format`, so it is freed after it
  const AVInputFormat* memoryFormat = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int declared = 0;      // the container's frame count, 0 when it has none
  double reached = 0.0;  // seconds of video decoded so far

  // The video's length as the file declares it: the stream's own, or the
  // container's when the video is all it holds; 0 when unknown.
  double declaredSeconds() const {
    if (!format || count == 0) return 0.0;
    const AVStream* st = format->streams[stream];
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return double(st->duration) * av_q2d(st->time_base);
    if (format->nb_streams == 1 && format->duration != AV_NOPTS_VALUE && format->duration > 0)
      return double(format->duration) / AV_TIME_BASE;
    return 0.0;
  }
  std::vector<uint8_t> rgba;
  int stream = -1;
  int decoded = 0;
  bool draining = false;
};

// ---------------------------------------------------------------- writing

// The encoder a container gets unless --codec says otherwise: ones that keep
// alpha where the container is at home with them, H.264 for MP4.
std::vector<std::string> preferredEncoders(const std::string& ext) {
  if (ext == "mp4" || ext == "m4v") return {"libx264", "mpeg4"};
  if (ext == "mov") return {"qtrle"};
  if (ext == "mkv" || ext == "avi") return {"ffv1"};
  if (ext == "webm") return {"libvpx-vp9", "libvpx"};
  return {};
}

bool chromaSubsampled(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && (d->log2_chroma_w > 0 || d->log2_chroma_h > 0);
}

class VideoSink final : public Sink {
 public:
  ~VideoSink() override { abort(); }

  // Settings problems are found before anything touches the file system.
  bool open(const std::string& file, int width, int height, const SinkOptions& options, std::string& error,
            OpenFailure& failure) {
    failure = OpenFailure::Settings;
    path = file;
    temp = temporaryPath(path);
    w = width;
    h = height;
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container) {
      error = "unknown video format: " + path;
      return false;
    }
    const AVCodec* codec = nullptr;
    if (!options.codec.empty()) {
      codec = avcodec_find_encoder_by_name(options.codec.c_str());
      if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
        error = "no video encoder named " + options.codec;
        return false;
      }
    } else {
      for (const std::string& name : preferredEncoders(extensionOf(path)))
        if ((codec = avcodec_find_encoder_by_name(name.c_str()))) break;
      if (!codec && container->video_codec != AV_CODEC_ID_NONE) codec = avcodec_find_encoder(container->video_codec);
      if (!codec) {
        error = "no video encoder for " + path;
        return false;
      }
    }
    if (avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
      error = std::string(codec->name) + " cannot be stored in a ." + extensionOf(path) + " file";
      return false;
    }
    pixFormat = choosePixelFormat(codec);
    if (pixFormat == AV_PIX_FMT_NONE) {
      error = std::string("the encoder ") + codec->name + " takes no picture format this tool can give it";
      return false;
    }
    if (chromaSubsampled(pixFormat) && (w % 2 || h % 2)) {
      error = std::string(codec->name) + " (" + av_get_pix_fmt_name(pixFormat) +
              ") needs an even width and height, the output is " + std::to_string(w) + "x" + std::to_string(h) +
              "; choose another with --size";
      return false;
    }

    failure = OpenFailure::Io;
    int r = avformat_alloc_output_context2(&out, container, nullptr, temp.c_str());
    if (r < 0 || !out) {
      error = "cannot start " + path + ": " + avError(r);
      return false;
    }
    encoder = avcodec_alloc_context3(codec);
    codecName = codec->name;
    const AVRational rate = av_d2q(options.fps, 100000);
    encoder->width = w;
    encoder->height = h;
    encoder->pix_fmt = pixFormat;
    encoder->time_base = av_inv_q(rate);
    encoder->framerate = rate;
    encoder->gop_size = 12;
    encoder->thread_count = 0;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    const std::string name = codec->name;
    if (name == "libx264" || name == "libx265") {
      av_dict_set_int(&opts, "crf", options.crf, 0);
      av_dict_set(&opts, "preset", "medium", 0);
    } else if (name == "libvpx-vp9" || name == "libvpx") {
      av_dict_set_int(&opts, "crf", options.crf + 12, 0);  // vpx's scale runs higher than x264's for like quality
      av_dict_set_int(&opts, "b", 0, 0);
      av_dict_set(&opts, "deadline", "good", 0);
      av_dict_set_int(&opts, "cpu-used", 4, 0);
    } else if (name == "mpeg4" || name == "mjpeg") {
      encoder->flags |= AV_CODEC_FLAG_QSCALE;
      encoder->global_quality = FF_QP2LAMBDA * 3;
    }
    r = avcodec_open2(encoder, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) {
      error = "cannot start the " + name + " encoder: " + avError(r);
      failure = OpenFailure::Settings;
      return false;
    }
    stream = avformat_new_stream(out, nullptr);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = rate;
    if ((r = avio_open(&out->pb, temp.c_str(), AVIO_FLAG_WRITE)) < 0) {
      error = "cannot write " + path + ": " + avError(r);
      return false;
    }
    opened = true;
    if ((r = avformat_write_header(out, nullptr)) < 0) {
      error = "cannot write " + path + ": " + avError(r);
      return false;
    }
    sws = sws_getContext(w, h, AV_PIX_FMT_RGBA, w, h, pixFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    frame = av_frame_alloc();
    frame->format = pixFormat;
    frame->width = w;
    frame->height = h;
    if (!sws || av_frame_get_buffer(frame, 0) < 0) {
      error = "cannot convert pictures for " + name;
      return false;
    }
    packet = av_packet_alloc();
    return true;
  }

  bool write(const Frame& in, std::string& error) override {
    // Straight alpha where the format keeps it; otherwise the picture over black.
    const bool alpha = keepsAlpha();
    rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
      const float* s = &in.rgba[std::size_t(h - 1 - y) * std::size_t(w) * 4];
      uint8_t* d = &rgba[std::size_t(y) * std::size_t(w) * 4];
      for (int x = 0; x < w; ++x, s += 4, d += 4) {
        const float a = imageio::unitClamp(s[3]);
        for (int c = 0; c < 3; ++c) {
          float v = s[c];
          if (alpha) v = a > 1e-4f ? v / a : 0.0f;
          d[c] = imageio::unitToByte(v);
        }
        d[3] = alpha ? imageio::unitToByte(a) : 255;
      }
    }
    int r = av_frame_make_writable(frame);
    if (r < 0) {
      error = "cannot encode " + path + ": " + avError(r);
      return false;
    }
    const uint8_t* src[4] = {rgba.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, h, frame->data, frame->linesize);
    frame->pts = frames++;
    return encode(frame, error);
  }

  bool commit(std::string& error) override {
    if (!opened) {
      error = "nothing was written to " + path;
      return false;
    }
    if (!encode(nullptr, error)) return false;
    int r = av_write_trailer(out);
    if (r < 0) {
      error = "cannot finish " + path + ": " + avError(r);
      return false;
    }
    r = avio_closep(&out->pb);
    opened = false;
    if (r < 0) {
      error = "cannot finish " + path + ": " + avError(r);
      return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
      error = "cannot move the finished video to " + path + ": " + std::strerror(errno);
      std::remove(temp.c_str());
      return false;
    }
    release();
    return true;
  }

  void abort() override {
    if (out && out->pb) avio_closep(&out->pb);
    if (opened || out) std::remove(temp.c_str());
    opened = false;
    release();
  }

  bool keepsAlpha() const override { return pixFmtHasAlpha(pixFormat); }
  std::string describe() const override {
    return path + " (" + codecName + ", " + av_get_pix_fmt_name(pixFormat) + ")";
  }

 private:
  // H.264, HEVC and MPEG-4 in 4:2:0 for players; elsewhere the encoder's
  // best match for RGBA, keeping alpha when it can.
  static AVPixelFormat choosePixelFormat(const AVCodec* codec) {
    const AVPixelFormat* list = codec->pix_fmts;
    if (!list) return AV_PIX_FMT_RGBA;
    if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC || codec->id == AV_CODEC_ID_MPEG4 ||
        codec->id == AV_CODEC_ID_MPEG2VIDEO) {
      for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_YUV420P) return *p;
    }
    return avcodec_find_best_pix_fmt_of_list(list, AV_PIX_FMT_RGBA, 1, nullptr);
  }

  bool encode(AVFrame* f, std::string& error) {
    int r = avcodec_send_frame(encoder, f);
    if (r < 0) {
      error = "cannot encode " + path + ": " + avError(r);
      return false;
    }
    for (;;) {
      r = avcodec_receive_packet(encoder, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) {
        error = "cannot encode " + path + ": " + avError(r);
        return false;
      }
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = av_interleaved_write_frame(out, packet);
      if (r < 0) {
        error = "cannot write " + path + ": " + avError(r);
        return false;
      }
    }
  }

  void release() {
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    avformat_free_context(out);
    out = nullptr;
  }

  std::string path, temp, codecName;
  int w = 0, h = 0;
  long frames = 0;
  AVPixelFormat pixFormat = AV_PIX_FMT_NONE;
  AVFormatContext* out = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<uint8_t> rgba;
  bool opened = false;
};

}  // namespace

std::unique_ptr<Source> openVideoSource(const std::string& path, std::string& error) {
  quietLibraries();
  auto s = std::make_unique<VideoSource>();
  if (!s->open(path, error)) return nullptr;
  return s;
}

std::unique_ptr<Source> openVideoMemory(const uint8_t* data, std::size_t size, const std::string& demuxer,
                                        const std::string& name, std::string& error) {
  quietLibraries();
  auto s = std::make_unique<VideoSource>();
  if (!s->openMemory(data, size, demuxer, name, error)) return nullptr;
  return s;
}

std::unique_ptr<Source> openDeviceSource(const std::string& device, const std::string& url, std::string& error) {
  quietLibraries();
  auto s = std::make_unique<VideoSource>();
  if (!s->open(url, error, device)) return nullptr;
  return s;
}

std::unique_ptr<Sink> openVideoSink(const std::string& path, int width, int height, const SinkOptions& options,
                                    std::string& error, OpenFailure* failure) {
  quietLibraries();
  auto s = std::make_unique<VideoSink>();
  OpenFailure why = OpenFailure::None;
  if (!s->open(path, width, height, options, error, why)) {
    if (failure) *failure = why;
    return nullptr;
  }
  if (failure) *failure = OpenFailure::None;
  return s;
}

std::string checkVideoName(const std::string& path) {
  quietLibraries();
  if (!av_guess_format(nullptr, path.c_str(), nullptr))
    return "cannot tell what to write from the name " + path +
           " (use .png, .jpg, a numbered pattern such as frame_%04d.png, or a video name such as .mp4, .mov, .mkv)";
  return {};
}

}  // namespace media
