<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ko_KR">
<context>
    <name>KXScannerQTModule</name>
    <message>
        <source>Error Occurred</source>
        <translation>오류 발생</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>장치와 연결되어 있지 않습니다</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>다른 응용 프로그램에서 스캐너를 사용하고 있습니다.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>안 함</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>스캐너가 절전 모드로 전환되기 전에 대기할 시간(분)을 입력하십시오</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>절전 모드 필드의 변경 내용 저장</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>기본 절전 모드 시간으로 재설정</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>이 값은 조정할 수 없습니다</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>이 값은 설정할 수 없습니다</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>이 값은 재설정할 수 없습니다</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>스캐너가 자동으로 꺼지기 전에 대기할 시간(분)을 입력하십시오</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>전원 끄기 필드의 변경 내용 저장</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>기본 전원 끄기 시간으로 재설정</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>스캐너의 펌웨어 버전이 오래된 경우 이 단추를 클릭하여 스캐너를 업데이트하십시오</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>패드를 교체한 후 스캔 횟수를 0으로 재설정합니다</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>롤러를 교체한 후 스캔 횟수를 0으로 재설정합니다</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>스캔 횟수를 0으로 재설정합니다</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>이 카운터를 재설정하려면 관리자 권한이 필요합니다</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>스캐너 펌웨어를 업데이트하려면 관리자 권한이 필요합니다</translation>
    </message>
    <message>
        <source>This option cannot be changed</source>
        <translation>이 옵션은 변경할 수 없습니다</translation>
    </message>
    <message>
        <source>Select the document type.&lt;br/&gt;"Delicate" will reduce the document feeder speed to protect fragile documents.</source>
        <translation>문서 유형을 선택하십시오.&lt;br/&gt;"섬세하게"를 선택하면 손상되기 쉬운 문서를 보호하기 위해 급지 속도가 느려집니다.</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Scanner Config Panel</source>
        <translation>스캐너 구성 패널</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>펌웨어 버전:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>일련 번호:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 버전:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>드라이버 버전:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>최초 스캔 날짜:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Separation roller count:</source>
        <translation>분리 롤러 횟수:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>Feed roller count:</source>
        <translation>급지 롤러 횟수:</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>스캔한 총 페이지 수:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF에서(단면):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF에서(양면):</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>중복 급지:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>용지 걸림:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>펌웨어 업데이트 확인(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>전원 설정</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>절전 모드(&amp;S):</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation>분</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>전원 끄기(&amp;P):</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleDocPanel</name>
    <message>
        <source>Scanner Doc Panel</source>
        <translation>스캐너 문서 패널</translation>
    </message>
    <message>
        <source>&amp;Document handling:</source>
        <translation>문서 처리(&amp;D):</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>보통</translation>
    </message>
    <message>
        <source>Delicate</source>
        <translation>섬세하게</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Help me choose values for these options&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd"&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8.25pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;이 옵션의 값 선택 도움말&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <source>Refresh</source>
        <translation>새로 고침</translation>
    </message>
</context>
</TS>