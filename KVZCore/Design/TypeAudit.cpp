#include "KVZCore/Design/TypeAudit.h"

namespace kvz::TypeAudit {

const std::vector<Role>& roles() {
  static const std::vector<Role> list{
      {"회의록 창 본문, 요약 줄, 할 일, 대화 내용", 13, true},
      {"회의록 창 소제목, 상태 제목", 13, true},
      {"회의록 목록 행 제목", 13, true},
      {"회의록 목록 검색창", 13, true},
      {"회의록 목록 불러오기 실패 안내", 13, true},
      {"자막 패널 자막 줄", 13, true},
      {"자막 패널 정리된 문단", 13, true},
      {"준비 화면 본문", 13, true},
      {"창 제목, 섹션 이름", 15, true},
      {"준비 화면 제목", 20, true},
      {"녹음 타이머", 15, true},
      {"메뉴 녹음 중 큰 타이머", 40, true},
      {"메뉴 녹음 시작 블록 글자", 27, true},
      {"회의록 창 큰 제목", 30, true},
      {"팝오버 머리글 워드마크", 14.08, true},
      {"계정 행, 남은 시간, 바닥글, 버전", 11, false},
      {"회의록 창 머리글 (날짜, 분량)", 11, false},
      {"회의록 창 머리글 작은 버튼 (복사, 웹에서 열기)", 11, false},
      {"대화 내용 시각 (mm:ss)", 11, false},
      {"회의록 목록 행 날짜", 11, false},
      {"자막 패널 화자 이름표", 11, false},
      {"자막 패널 참고용 고지", 11, false},
      {"자막 패널 기기에서 정리 표시", 11, false},
      {"카드 보조 설명, 진행률 문구", 11, false},
      {"패널, 카드 섹션 이름", 11, false},
      {"설정 창 도움말 문장", 11, false},
  };
  return list;
}

}  // namespace kvz::TypeAudit
