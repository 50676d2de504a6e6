// The qsort that oggenc.exe links in place of the runtime's (payloads/oggenc/StableSort.c):
// sorted, stable, and right for every element size, against std::stable_sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

int CompareKeys(const void* a, const void* b) {
  int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return (x > y) - (x < y);
}

// Elements of a chosen size: the key in front, the original position behind it (to see
// stability) where there is room, the rest padding.
std::vector<unsigned char> MakeElements(size_t count, size_t size, int32_t keyRange, std::mt19937& random) {
  std::vector<unsigned char> bytes(count * size, 0xA5);
  std::uniform_int_distribution<int32_t> key(0, keyRange);
  for (size_t i = 0; i < count; ++i) {
    int32_t k = key(random);
    std::memcpy(&bytes[i * size], &k, sizeof k);
    if (size >= 8) {
      uint32_t position = static_cast<uint32_t>(i);
      std::memcpy(&bytes[i * size + 4], &position, sizeof position);
    }
  }
  return bytes;
}

std::vector<unsigned char> StableSorted(const std::vector<unsigned char>& bytes, size_t size) {
  std::vector<size_t> order(bytes.size() / size);
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareKeys(&bytes[a * size], &bytes[b * size]) < 0;
  });
  std::vector<unsigned char> sorted(bytes.size());
  for (size_t i = 0; i < order.size(); ++i) {
    std::memcpy(&sorted[i * size], &bytes[order[i] * size], size);
  }
  return sorted;
}

TEST(StableSort, SortsStablyForEveryCountAndElementSize) {
  std::mt19937 random(20071207);
  // Counts around the insertion runs (16), the merge widths and the stack buffer (1024 bytes);
  // sizes 4 (a float), 8 (a pointer), odd ones, one above the 64-byte stack element.
  const size_t counts[] = {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 100, 255, 256, 257, 1000, 5000};
  const size_t sizes[] = {4, 8, 12, 13, 100};
  const int32_t keyRanges[] = {3, 1000000};  // many ties, few ties
  for (size_t size : sizes) {
    for (size_t count : counts) {
      for (int32_t keyRange : keyRanges) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", count " << count << ", keys 0.." << keyRange);
        std::vector<unsigned char> bytes = MakeElements(count, size, keyRange, random);
        std::vector<unsigned char> expected = StableSorted(bytes, size);
        std::qsort(bytes.data(), count, size, CompareKeys);
        ASSERT_EQ(bytes, expected);
      }
    }
  }
}

TEST(StableSort, KeepsTheOrderOfEqualPointersAsLibvorbisSortsThem) {
  // libvorbis sorts pointers into a float array by descending magnitude; equal magnitudes
  // (zeros above all) must stay in array order.
  std::vector<float> magnitudes = {0.f, 0.5f, 0.f, 0.25f, 0.5f, 0.f, 0.125f, 0.f, 0.25f, 0.f};
  std::vector<float*> sort;
  for (float& m : magnitudes) sort.push_back(&m);
  std::qsort(sort.data(), sort.size(), sizeof(float*), [](const void* a, const void* b) {
    float f1 = **static_cast<float* const*>(a);
    float f2 = **static_cast<float* const*>(b);
    return (f1 < f2) - (f1 > f2);
  });
  std::vector<ptrdiff_t> order;
  for (float* p : sort) order.push_back(p - magnitudes.data());
  EXPECT_EQ(order, (std::vector<ptrdiff_t>{1, 4, 3, 8, 6, 0, 2, 5, 7, 9}));
}

TEST(StableSort, SortsAlreadyOrderedAndReversedInput) {
  for (bool reversed : {false, true}) {
    std::vector<int32_t> values(3000);
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = static_cast<int32_t>(reversed ? values.size() - i : i);
    }
    std::qsort(values.data(), values.size(), sizeof(int32_t), CompareKeys);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << "reversed " << reversed;
  }
}

}  // namespace
