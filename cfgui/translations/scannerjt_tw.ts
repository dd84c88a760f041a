<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="zh_TW">
<context>
    <name>KXScannerQTModule</name>
    <message>
        <source>Error Occurred</source>
        <translation>發生錯誤</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>未與裝置連線</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>掃描器正由其他應用程式使用中。</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>永不</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>輸入掃描器進入睡眠模式前要等待的分鐘數</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>儲存睡眠模式欄位中的變更</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>重設為預設的睡眠模式逾時</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>無法調整此值</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>無法設定此值</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>無法重設此值</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>輸入掃描器自動關機前要等待的分鐘數</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>儲存關機欄位中的變更</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>重設為預設的關機逾時</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>如果掃描器的韌體版本已過時，請按一下此按鈕更新掃描器</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>更換分紙墊後，將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>更換滾輪後，將掃描計數重設為 0</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>將掃描計數重設為零</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>您需要系統管理員權限才能重設此計數器</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>您需要系統管理員權限才能更新掃描器韌體</translation>
    </message>
    <message>
        <source>This option cannot be changed</source>
        <translation>無法變更此選項</translation>
    </message>
    <message>
        <source>Select the document type.&lt;br/&gt;"Delicate" will reduce the document feeder speed to protect fragile documents.</source>
        <translation>選取文件類型。&lt;br/&gt;「精細」會降低送紙器速度，以保護易損文件。</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Scanner Config Panel</source>
        <translation>掃描器設定面板</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>韌體版本：</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>序號：</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD 版本：</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>驅動程式版本：</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>首次掃描日期：</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Separation roller count:</source>
        <translation>分紙滾輪計數：</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>Feed roller count:</source>
        <translation>進紙滾輪計數：</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>已掃描的總頁數：</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>從 ADF (單面)：</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>從 ADF (雙面)：</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>多頁進紙：</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>卡紙：</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>檢查韌體更新(&amp;F)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>電源設定</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>睡眠模式(&amp;S)：</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> 分鐘</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>關機(&amp;P)：</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleDocPanel</name>
    <message>
        <source>Scanner Doc Panel</source>
        <translation>掃描器文件面板</translation>
    </message>
    <message>
        <source>&amp;Document handling:</source>
        <translation>文件處理(&amp;D)：</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Delicate</source>
        <translation>精細</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;協助我選擇這些選項的值&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <source>Refresh</source>
        <translation>重新整理</translation>
    </message>
</context>
</TS>