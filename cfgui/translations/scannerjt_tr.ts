<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="tr_TR">
<context>
    <name>KXScannerQTModule</name>
    <message>
        <source>Error Occurred</source>
        <translation>Hata oluştu</translation>
    </message>
    <message>
        <source>No connection with device</source>
        <translation>Aygıtla bağlantı yok</translation>
    </message>
    <message>
        <source>The scanner is in use by another application.</source>
        <translation>Tarayıcı başka bir uygulama tarafından kullanılıyor.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Hiçbir zaman</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it goes into sleep mode</source>
        <translation>Tarayıcının uyku moduna geçmeden önce bekleyeceği dakika sayısını girin</translation>
    </message>
    <message>
        <source>Save any changes in the sleep mode field</source>
        <translation>Uyku modu alanındaki değişiklikleri kaydet</translation>
    </message>
    <message>
        <source>Reset to the default sleep mode timeout</source>
        <translation>Varsayılan uyku modu zaman aşımına sıfırla</translation>
    </message>
    <message>
        <source>This value cannot be adjusted</source>
        <translation>Bu değer ayarlanamaz</translation>
    </message>
    <message>
        <source>This value cannot be set</source>
        <translation>Bu değer belirlenemez</translation>
    </message>
    <message>
        <source>This value cannot be reset</source>
        <translation>Bu değer sıfırlanamaz</translation>
    </message>
    <message>
        <source>Input the number of minutes you want the scanner to wait before it turns itself off</source>
        <translation>Tarayıcının kendini kapatmadan önce bekleyeceği dakika sayısını girin</translation>
    </message>
    <message>
        <source>Save any changes in the power off field</source>
        <translation>Kapanma alanındaki değişiklikleri kaydet</translation>
    </message>
    <message>
        <source>Reset to the default power off timeout</source>
        <translation>Varsayılan kapanma zaman aşımına sıfırla</translation>
    </message>
    <message>
        <source>If the scanner's firmware version is out of date, click this button to update the scanner</source>
        <translation>Tarayıcının ürün yazılımı sürümü güncel değilse tarayıcıyı güncellemek için bu düğmeye tıklayın</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the pad has been replaced</source>
        <translation>Ayırıcı ped değiştirildikten sonra tarama sayısını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count back to 0 after the rollers have been replaced</source>
        <translation>Silindirler değiştirildikten sonra tarama sayısını 0'a sıfırla</translation>
    </message>
    <message>
        <source>Reset the scan count to zero</source>
        <translation>Tarama sayısını sıfırla</translation>
    </message>
    <message>
        <source>You need administrative privileges to reset this counter</source>
        <translation>Bu sayacı sıfırlamak için yönetici ayrıcalıklarına sahip olmanız gerekir</translation>
    </message>
    <message>
        <source>You need administrative privileges to update scanner firmware</source>
        <translation>Tarayıcı ürün yazılımını güncellemek için yönetici ayrıcalıklarına sahip olmanız gerekir</translation>
    </message>
    <message>
        <source>This option cannot be changed</source>
        <translation>Bu seçenek değiştirilemez</translation>
    </message>
    <message>
        <source>Select the document type.&lt;br/&gt;"Delicate" will reduce the document feeder speed to protect fragile documents.</source>
        <translation>Belge türünü seçin.&lt;br/&gt;"Hassas", kırılgan belgeleri korumak için besleyici hızını düşürür.</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleConfigPanel</name>
    <message>
        <source>Scanner Config Panel</source>
        <translation>Tarayıcı yapılandırma paneli</translation>
    </message>
    <message>
        <source>Firmware version:</source>
        <translation>Ürün yazılımı sürümü:</translation>
    </message>
    <message>
        <source>X.X</source>
        <translation>X.X</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seri numarası:</translation>
    </message>
    <message>
        <source>XXXXXXXXXXXXXXXXXXXXXXX</source>
        <translation>XXXXXXXXXXXXXXXXXXXXXXX</translation>
    </message>
    <message>
        <source>LLD version:</source>
        <translation>LLD sürümü:</translation>
    </message>
    <message>
        <source>X, XXXX, X, XX</source>
        <translation>X, XXXX, X, XX</translation>
    </message>
    <message>
        <source>Driver version:</source>
        <translation>Sürücü sürümü:</translation>
    </message>
    <message>
        <source>X, X, X, XXXX</source>
        <translation>X, X, X, XXXX</translation>
    </message>
    <message>
        <source>First scan on:</source>
        <translation>İlk tarama tarihi:</translation>
    </message>
    <message>
        <source>XXXX XX XX</source>
        <translation>XXXX XX XX</translation>
    </message>
    <message>
        <source>Separation roller count:</source>
        <translation>Ayırıcı silindir sayısı:</translation>
    </message>
    <message>
        <source>XXXX</source>
        <translation>XXXX</translation>
    </message>
    <message>
        <source>Feed roller count:</source>
        <translation>Besleme silindiri sayısı:</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>Total number of pages scanned:</source>
        <translation>Taranan toplam sayfa sayısı:</translation>
    </message>
    <message>
        <source>From ADF (simplex):</source>
        <translation>ADF'den (tek yüz):</translation>
    </message>
    <message>
        <source>From ADF (duplex):</source>
        <translation>ADF'den (çift yüz):</translation>
    </message>
    <message>
        <source>Multifeed:</source>
        <translation>Çoklu besleme:</translation>
    </message>
    <message>
        <source>Jam:</source>
        <translation>Sıkışma:</translation>
    </message>
    <message>
        <source>Check for &amp;firmware update</source>
        <translation>Ürün &amp;yazılımı güncellemesini denetle</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Güncelle</translation>
    </message>
    <message>
        <source>Power settings</source>
        <translation>Güç ayarları</translation>
    </message>
    <message>
        <source>&amp;Sleep mode:</source>
        <translation>&amp;Uyku modu:</translation>
    </message>
    <message>
        <source> minute(s)</source>
        <translation> dakika</translation>
    </message>
    <message>
        <source>&amp;Power off:</source>
        <translation>&amp;Kapanma:</translation>
    </message>
</context>
<context>
    <name>KXScannerQTModuleDocPanel</name>
    <message>
        <source>Scanner Doc Panel</source>
        <translation>Tarayıcı belge paneli</translation>
    </message>
    <message>
        <source>&amp;Document handling:</source>
        <translation>&amp;Belge işleme:</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>Delicate</source>
        <translation>Hassas</translation>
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
&lt;p style=" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px;"&gt;&lt;a href="panel_doc_scnr_help"&gt;&lt;span style=" font-size:8pt; text-decoration: underline; color:#0000ff;"&gt;Bu seçeneklerin değerlerini seçmeme yardım et&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>QtHost</name>
    <message>
        <source>Refresh</source>
        <translation>Yenile</translation>
    </message>
</context>
</TS>